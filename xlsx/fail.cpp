// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#include "xlsx/fail.h"

#include "xlsx/error.h"

namespace xlsx {

void failNotZip()
{
    throw Error(ErrorKind::NotZip, std::string(kNotZipMessage));
}

void failCorrupted(std::string part, std::string where)
{
    throw Error(ErrorKind::Corrupted, std::string(kCorruptedMessage), std::move(part), std::move(where));
}

void failLimit(std::string part, std::string what)
{
    std::string message(kCorruptedMessage);
    message += ' ';
    message += what;
    throw Error(ErrorKind::Limit, message, std::move(part), what);
}

void failArgument(std::string what)
{
    throw Error(ErrorKind::Limit, what, {}, what);
}

} // namespace xlsx
