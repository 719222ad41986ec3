// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#pragma once

#include "server/service.h"

namespace server {

// `korvane-server COMMAND ...`: runs one command and returns the process exit status. `serveClock`
// is the time `serve` runs on.
int runCommandLine(int argc, char **argv, const Clock &serveClock);

} // namespace server
