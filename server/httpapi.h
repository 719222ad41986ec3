// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#pragma once

#include "server/http/message.h"
#include "server/service.h"

#include <string>

namespace server {

struct Action;
struct Call;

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
    // The login check and the action itself: what runs again when the database connection broke.
    void runAction(const Action &action, Call &call, const std::string &clientId);

    Service &m_service;
};

} // namespace server
