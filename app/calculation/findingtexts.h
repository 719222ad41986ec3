// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#pragma once

#include "app/calculation/datacheck.h"

#include <QString>

namespace Core {
struct AppTexts;
}

namespace Calculation {

// The words of the data-check section in the language of `texts`.
struct FindingWords
{
    QString title;     // "Data check"
    QString show;      // "Show"
    QString hide;      // "Hide"
    QString countOne;  // "1 note about the workbooks"
    QString countMany; // "%1 notes about the workbooks"
};

[[nodiscard]] FindingWords findingWords(const Core::AppTexts &texts);

// One line for a finding, e.g. 'Akt B17: "2 kg" is not a plain number (a number with a unit), so it
// counts as 0.'
[[nodiscard]] QString findingText(const DataFinding &finding, const Core::AppTexts &texts);

} // namespace Calculation
