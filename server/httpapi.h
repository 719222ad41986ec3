// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#pragma once

#include "server/service.h"

#include <httplib.h>

namespace server {

// The HTTP face of the service: POST /api.php?action=… and the web root.
class HttpApi
{
public:
    explicit HttpApi(Service &service);

    void install(httplib::Server &http);
    // The answer to one API request whose body has been read into `body`.
    void handle(const httplib::Request &request, const std::string &body, httplib::Response &response);

private:
    Service &m_service;
};

} // namespace server
