// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#pragma once

#include "server/config.h"
#include "server/service.h"

#include <string>

namespace server {

// Whether plain HTTP on this host stays on the machine.
[[nodiscard]] bool isLoopbackHost(const std::string &host);

// Runs the service until SIGTERM or SIGINT. Prints "listening on HOST:PORT" once the socket
// accepts connections. Locks lapse, tokens idle out and throttling ends on `clock`. Returns the
// process exit status.
int serve(const Config &config, const Clock &clock = nowMs);

} // namespace server
