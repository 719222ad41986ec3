// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#pragma once

#include "app/calculation/records.h"

#include <QList>
#include <QStringList>

namespace Calculation {

// The quantity of every Menu product consumed by what the Akt sold: an entry for every distinct
// header product in header order (0 when nothing sold uses it). Sums run in Akt order, then
// recipe order, one multiplication and one addition per step.
[[nodiscard]] SoldMap calculateSold(const AktQuantities &aktQuantities, const Menu &menu);

// The Akt item names, as written and in Akt order, that have no recipe in the Menu.
[[nodiscard]] QStringList findNotInMenu(const AktQuantities &aktQuantities, const Menu &menu);

// Gives every product's sold quantity to the last Leftover row with the same normalised name, or
// to a row appended for it (which later products can match). Returns the extended list.
[[nodiscard]] QList<ReportRow> buildReport(QList<ReportRow> leftoverRows, const SoldMap &sold);

} // namespace Calculation
