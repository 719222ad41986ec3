// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#pragma once

namespace WindowsHost {

// Which console standard output reaches after attachConsole.
enum class Console
{
    none,   // started without a console and without a debugger: output goes nowhere
    parent, // the console of the program that started us
    created // a new console, opened because a debugger runs us without one
};

// Output goes to the console of the program that started us; under a debugger without one, a new
// console opens. A stream the caller redirected to a file or pipe keeps its target.
Console attachConsole();

} // namespace WindowsHost
