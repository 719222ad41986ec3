// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#pragma once

#include "server/config.h"
#include "server/http/message.h"

namespace server {

// GET and HEAD outside the API: the files of the web root (the update feed, the packages), and a
// small page at "/" when the root has no index of its own.
void serveWeb(const Config &config, const http::Request &request, http::Response &response);

} // namespace server
