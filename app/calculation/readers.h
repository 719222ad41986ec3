// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#pragma once

#include "app/calculation/records.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <string_view>

namespace Calculation {

class DataCheck;

// The form in which names are matched across workbooks: trimmed of white space (no-break space and
// byte-order mark included) and lower-cased by the language-independent Unicode mapping. Inner
// white space and letters such as ё stay as they are.
[[nodiscard]] QString normalisedName(const QString &name);

// The readers look only at the first worksheet. Each throws xlsx::Error, whose what() describes
// for the user why the bytes are not a readable workbook. A `check`, when given, collects what the
// data check needs; it never changes the result.
[[nodiscard]] Menu readMenu(std::string_view bytes, DataCheck *check = nullptr);
[[nodiscard]] AktQuantities readAkt(std::string_view bytes, DataCheck *check = nullptr);

// The Leftover rows and whether the sheet has a price column: the first column from E on whose
// header, normalised, is "price" or "цена". Its cells are read as the quantities are; an empty
// cell gives no price.
struct LeftoverRows
{
    QList<ReportRow> rows;
    bool hasPrices = false;
};
[[nodiscard]] LeftoverRows readLeftover(std::string_view bytes, DataCheck *check = nullptr);
[[nodiscard]] inline QList<ReportRow> readOstatok(std::string_view bytes, DataCheck *check = nullptr)
{
    return readLeftover(bytes, check).rows;
}

[[nodiscard]] inline std::string_view bytesView(const QByteArray &bytes)
{
    return {bytes.constData(), static_cast<std::size_t>(bytes.size())};
}

} // namespace Calculation
