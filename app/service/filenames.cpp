// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#include "app/service/filenames.h"

#include "app/core/trimmedtext.h"

#include <QChar>

namespace Service {

namespace {

// Makes the names under which workbooks are stored, each ending in the same extension.
// safeFileName cleans free text in a fixed order: extension off, disallowed characters and dot
// runs replaced, length limited, ends trimmed, extension back on. monthFileName and templateName
// compose names directly from a category and do not go through that cleaning.
constexpr qsizetype maxStemLength = 140;
const QString extension = QStringLiteral(".xlsx");

// Letters and digits of every script pass, but combining marks do not: an "e" followed by a
// separate accent mark becomes "e_".
bool isKept(char32_t codePoint)
{
    switch (QChar::category(codePoint)) {
    case QChar::Letter_Uppercase:
    case QChar::Letter_Lowercase:
    case QChar::Letter_Titlecase:
    case QChar::Letter_Modifier:
    case QChar::Letter_Other:
    case QChar::Number_DecimalDigit:
    case QChar::Number_Letter:
    case QChar::Number_Other:
        return true;
    default:
        break;
    }
    switch (codePoint) {
    case U' ':
    case U'_':
    case U'.':
    case U',':
    case U'-':
    case U'(':
    case U')':
        return true;
    default:
        return false;
    }
}

// Every character that is not kept becomes one "_"; a surrogate pair is one character, a lone
// surrogate is not a character at all.
QString replaceDisallowed(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            const char32_t codePoint = QChar::surrogateToUcs4(c, text.at(i + 1));
            if (isKept(codePoint)) {
                out += c;
                out += text.at(i + 1);
            } else {
                out += u'_';
            }
            // The low half was handled together with the high one; visiting it again would add a
            // second "_".
            ++i;
        } else if (c.isSurrogate()) {
            out += u'_';
        } else {
            out += isKept(c.unicode()) ? c : QChar(u'_');
        }
    }
    return out;
}

QString replaceDotRuns(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size();) {
        if (text.at(i) != u'.') {
            out += text.at(i++);
            continue;
        }
        qsizetype run = 0;
        while (i + run < text.size() && text.at(i + run) == u'.')
            ++run;
        // A lone dot stays and a longer run shrinks to one "_": "a.b" is unchanged, "a...b"
        // becomes "a_b".
        out += run >= 2 ? u'_' : u'.';
        i += run;
    }
    return out;
}

QString trimmedOfDotsAndBlanks(const QString &text)
{
    const auto trimmed = [](QChar c) { return c == u'.' || c.isSpace(); };
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && trimmed(text.at(begin)))
        ++begin;
    while (end > begin && trimmed(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin);
}

} // namespace

QString safeFileName(const QString &name)
{
    QString stem = Core::trimmedWithBom(name);
    // Taken off in any letter case so that the limit counts the stem alone and the ending is not
    // doubled: "Plan.XLSX" becomes "Plan.xlsx".
    if (stem.endsWith(extension, Qt::CaseInsensitive))
        stem.chop(extension.size());
    stem = replaceDotRuns(replaceDisallowed(stem));
    if (stem.size() > maxStemLength) {
        stem.truncate(maxStemLength);
        // Cutting between the halves of a pair would leave half a character, which no service
        // can store; the whole character goes instead.
        if (stem.back().isHighSurrogate())
            stem.chop(1);
    }
    // Trimming follows the cut because the cut can itself leave a blank or dot at the end. A name
    // of only blanks, or a single ".", is empty by now and becomes "file.xlsx".
    stem = trimmedOfDotsAndBlanks(stem);
    if (stem.isEmpty())
        stem = QStringLiteral("file");
    return stem + extension;
}

QString monthFileName(const QString &category, QDate month)
{
    // Every category other than "akt" gets the second word.
    const QString word = category == u"akt" ? QStringLiteral("Akt") : QStringLiteral("Leftover");
    // The month is padded to two digits, so March 2024 in "akt" gives "Akt 2024-03.xlsx" and names
    // sort by month within a year.
    return word + u' ' + QString::number(month.year()) + u'-' +
           QStringLiteral("%1").arg(month.month(), 2, 10, QChar(u'0')) + extension;
}

QString templateName(const QString &category)
{
    return category + extension;
}

} // namespace Service
