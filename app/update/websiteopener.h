// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#pragma once

#include <QString>

namespace Update {

// Opens the address in the user's browser without waiting; a failure is not reported.
void openWebsite(const QString &url);

} // namespace Update
