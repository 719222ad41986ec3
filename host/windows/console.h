// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#pragma once

namespace WindowsHost {

// Output goes to the console of the program that started us; under a debugger without one, a new
// console opens. Returns true when standard output now reaches a console.
bool attachConsole();

} // namespace WindowsHost
