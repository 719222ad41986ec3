// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#include "xlsx/fail.h"

namespace xlsx {

// Turns each kind of failure into a thrown Error that carries its kind, its Failure value and a
// message; each function ends in a throw, so control never comes back to the caller.
void failNotZip()
{
    throw Error(ErrorKind::NotZip, Failure::NotZip, std::string(kNotZipMessage));
}

void failCorrupted(Failure failure, std::string part, std::string where, std::string place)
{
    throw Error(ErrorKind::Corrupted, failure, std::string(kCorruptedMessage), std::move(part),
                std::move(where), std::move(place));
}

void failLimit(Failure failure, std::string part, std::string what, std::uint64_t limit, std::string place)
{
    // The message takes its copy of `what` before the throw, because `what` is moved into the
    // error there.
    std::string message(kCorruptedMessage);
    message += ' ';
    message += what;
    throw Error(ErrorKind::Limit, failure, message, std::move(part), std::move(what), std::move(place),
                limit);
}

void failArgument(std::string what)
{
    throw Error(ErrorKind::Argument, Failure::Argument, what, {}, what);
}

void failWrite(std::string reason)
{
    std::string message = "The workbook could not be written: " + reason + ".";
    throw Error(ErrorKind::Write, Failure::WriteFailed, message, {}, std::move(reason));
}

} // namespace xlsx
