// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#pragma once

#include <QString>

namespace Core {

// The text without white space and byte-order marks (U+FEFF) at either end: names typed or pasted
// into cells and file names often carry a stray mark from another program.
[[nodiscard]] QString trimmedWithBom(const QString &text);

} // namespace Core
