// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#include "app/core/trimmedtext.h"

namespace Core {

namespace {

// Trims both ends of a text by moving two indexes inwards; U+FEFF needs its own test because
// `QChar::isSpace` does not count it as white space.
bool isTrimmed(QChar c)
{
    return c.isSpace() || c == QChar(0xFEFF);
}

} // namespace

QString trimmedWithBom(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isTrimmed(text.at(begin)))
        ++begin;
    // In a text of nothing but white space `begin` has already reached `end`, so this loop does
    // not run and the result is empty.
    while (end > begin && isTrimmed(text.at(end - 1)))
        --end;
    return text.sliced(begin, end - begin);
}

} // namespace Core
