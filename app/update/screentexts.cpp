// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#include "app/update/screentexts.h"

#include "app/core/apptexts.h"

#include <cmath>

using namespace Qt::StringLiterals;

namespace Update {

// Composes the update screen's lines from the catalogue's texts and the flow's stage, progress and
// failure reason, keeping no state. The step number is the stage's enumerator value plus one and
// the total is fixed text, so reordering or adding stages changes what is shown.
QString stageText(const Core::AppTexts &texts, UpdateStage stage)
{
    QString text;
    switch (stage) {
    case UpdateStage::downloading:
        text = texts.downloadingUpdate;
        break;
    case UpdateStage::unpacking:
        text = texts.checkingAndUnpacking;
        break;
    case UpdateStage::installing:
        text = texts.installing;
        break;
    case UpdateStage::restarting:
        text = texts.updateDone;
        break;
    }
    return texts.step + u' ' + QString::number(static_cast<int>(stage) + 1) + u" / 4: "_s + text;
}

QString percentText(std::optional<double> progress)
{
    // No value differs from zero: 0.0 gives "0 %", and 0.125 gives 12.5, rounded to "13 %".
    if (!progress)
        return {};
    // std::round takes halves away from zero.
    return QString::number(static_cast<qint64>(std::round(*progress * 100.0))) + u" %"_s;
}

QString failureText(const Core::AppTexts &texts, const QString &reason)
{
    return texts.updateFailed + u" ("_s + reason + u')';
}

} // namespace Update
