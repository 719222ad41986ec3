// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#include "xlsx/celltext.h"

#include "xlsx/formulashift.h"
#include "xlsx/numbertext.h"

namespace xlsx {

// Forwards number formatting to shortestText, and the moving of a copied formula by rows and
// columns to shiftFormula.
std::string shortestNumberText(double value)
{
    return shortestText(value);
}

std::string copiedFormula(std::string_view formula, std::int64_t rows, std::int64_t columns)
{
    return shiftFormula(formula, rows, columns);
}

} // namespace xlsx
