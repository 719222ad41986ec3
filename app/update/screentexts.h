// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#pragma once

#include "app/update/updateflow.h"

#include <QString>

#include <optional>

namespace Core {
struct AppTexts;
}

namespace Update {

// "Step 1 / 4: Downloading the new version…"
[[nodiscard]] QString stageText(const Core::AppTexts &texts, UpdateStage stage);

// The fraction as a whole percentage, halves away from zero, above 100 when the body ran long:
// "42 %"; empty when the stage has no measure.
[[nodiscard]] QString percentText(std::optional<double> progress);

// The failure line: the catalogue's text, then the code or description in parentheses.
[[nodiscard]] QString failureText(const Core::AppTexts &texts, const QString &reason);

} // namespace Update
