// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#pragma once

#include "server/http/message.h"
#include "server/service.h"

namespace server {

// The HTTP face of the service: POST /api.php?action=… and the web root.
class HttpApi final : public http::Handler
{
public:
    explicit HttpApi(Service &service);

    [[nodiscard]] http::Plan plan(const http::Request &head) override;
    void handle(http::Request &request, http::Response &response) override;
    void refuse(const http::Request &head, http::Refusal refusal, http::Response &response) override;

private:
    void handleAction(const http::Request &request, http::Response &response);

    Service &m_service;
};

} // namespace server
