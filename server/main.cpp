// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#include "server/commands.h"

int main(int argc, char **argv)
{
    return server::runCommandLine(argc, argv, server::nowMs);
}
