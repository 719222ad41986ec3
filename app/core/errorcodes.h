// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#pragma once

#include <QLatin1StringView>

namespace Core {

// The error codes of CloudException, named after themselves: every code the service answers with
// and the client's own (no_connection, https_required), one for each message of the catalogue.
namespace ErrorCode {
#define KORVANE_ERROR(code, english, russian) inline constexpr QLatin1StringView code{#code};
#include "app/core/texts/catalogue.inc"
} // namespace ErrorCode

// Reasons beside a code.
namespace ErrorReason {
// "locked" to a renewal: an administrator released this window's lock (the detail names them).
inline constexpr QLatin1StringView released{"released"};
} // namespace ErrorReason

} // namespace Core
