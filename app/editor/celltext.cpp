// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#include "app/editor/celltext.h"

#include "xlsx/cellref.h"
#include "xlsx/celltext.h"
#include "xlsx/typedcell.h"

#include <type_traits>

using namespace Qt::StringLiterals;

namespace Editor {

namespace {

// Turns stored cell values into the text a cell field shows, and moves the references of formula
// text when a cell is copied. cellText() picks the form by the type held in the value and builds
// dates and times from zero-padded numbers. shiftedCellText() goes the other way first: it parses
// the text, and only a formula is rewritten. Nothing here keeps state.
QString digits(int value, int width)
{
    return u"%1"_s.arg(value, width, 10, QLatin1Char('0'));
}

QString isoDate(int year, int month, int day)
{
    return digits(year, 4) + u'-' + digits(month, 2) + u'-' + digits(day, 2);
}

QString clock(int hour, int minute, int second)
{
    return digits(hour, 2) + u':' + digits(minute, 2) + u':' + digits(second, 2);
}

// The shortest decimal that reads back to the same double, whole ones without ".0": an edit or a
// copy of a cell must carry the value the workbook holds, not a rounded one.
QString exactNumber(double value)
{
    std::string text = xlsx::shortestNumberText(value);
    // "3.0" becomes "3". The cut comes before the test for "-0", so that "-0.0" ends as "0" too.
    if (text.ends_with(".0"))
        text.resize(text.size() - 2);
    if (text == "-0")
        text = "0";
    return QString::fromStdString(text);
}

} // namespace

QString cellText(const std::optional<xlsx::CellValue> &value)
{
    if (!value)
        return {};
    // Each branch is compiled only for its own type, and the last one takes what is left, the
    // date-time. There 7 ms and 5 µs give ".007005Z", and 7 ms alone gives ".007Z".
    return std::visit(
        [](const auto &v) -> QString {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::string>)
                return QString::fromStdString(v);
            else if constexpr (std::is_same_v<T, std::int64_t>)
                return QString::number(v);
            else if constexpr (std::is_same_v<T, double>)
                return exactNumber(v);
            else if constexpr (std::is_same_v<T, xlsx::Formula>)
                return u'=' + QString::fromStdString(v.text);
            else if constexpr (std::is_same_v<T, bool>)
                return v ? u"true"_s : u"false"_s;
            else if constexpr (std::is_same_v<T, xlsx::Date>)
                return isoDate(v.year, v.month, v.day) + u"T00:00:00.000Z"_s;
            else if constexpr (std::is_same_v<T, xlsx::Time>)
                return clock(v.hour, v.minute, v.second);
            else
                return isoDate(v.year, v.month, v.day) + u'T' + clock(v.hour, v.minute, v.second) + u'.' +
                       digits(v.millisecond, 3) + (v.microsecond ? digits(v.microsecond, 3) : QString()) +
                       u'Z';
        },
        *value);
}

QString shiftedCellText(const QString &text, int rows, int columns)
{
    // Text without "=" cannot hold a formula, so the parse is spared.
    if ((rows == 0 && columns == 0) || !text.contains(u'='))
        return text;
    const std::optional<xlsx::CellValue> value = xlsx::textToCell(text.toStdString());
    // An "=" somewhere in the text is not enough: only what textToCell() reads as a formula is
    // shifted.
    if (!value || !std::holds_alternative<xlsx::Formula>(*value))
        return text;
    return u'=' +
           QString::fromStdString(xlsx::copiedFormula(std::get<xlsx::Formula>(*value).text, rows, columns));
}

QString columnName(int column)
{
    // `column` must not be negative: -1 would turn into 4294967295 here.
    return QString::fromStdString(xlsx::columnLetters(static_cast<std::uint32_t>(column)));
}

} // namespace Editor
