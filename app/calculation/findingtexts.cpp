// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#include "app/calculation/findingtexts.h"

#include "app/calculation/report.h"
#include "app/core/apptexts.h"

#include <QDate>

using namespace Qt::StringLiterals;

namespace Calculation {
namespace {

// Puts the findings of the data check into words, in the language of the texts passed in.
// findingText() prepares the two places and the two quoted names first and then fills them into
// the sentence for the kind of finding, with small helpers for workbook, reason and month. The
// sentences are patterns from AppTexts, so a new kind needs a pattern there and a case here.
// Nothing is kept between calls, so a finding can be worded again after a change of language.
QString workbookName(SourceWorkbook workbook, const Core::AppTexts &texts)
{
    switch (workbook) {
    case SourceWorkbook::Akt:
        return texts.akt;
    case SourceWorkbook::Leftover:
        return texts.leftover;
    case SourceWorkbook::Menu:
        return texts.menu;
    }
    return {};
}

// None gives an empty text, which findingText() takes as a sign to leave out the brackets.
QString reasonText(ZeroReason reason, const Core::AppTexts &texts)
{
    switch (reason) {
    case ZeroReason::Formula:
        return texts.reasonFormula;
    case ZeroReason::ErrorValue:
        return texts.reasonErrorValue;
    case ZeroReason::DigitGroups:
        return texts.reasonDigitGroups;
    case ZeroReason::Unit:
        return texts.reasonUnit;
    case ZeroReason::Text:
        return texts.reasonText;
    case ZeroReason::DateOrTime:
        return texts.reasonDateOrTime;
    case ZeroReason::Boolean:
        return texts.reasonBoolean;
    case ZeroReason::OutOfRange:
        return texts.reasonOutOfRange;
    case ZeroReason::None:
        break;
    }
    return {};
}

// "2027-01" as the language names it: "January 2027", "январь 2027".
QString monthText(const QString &yearMonth, const Core::AppTexts &texts)
{
    // The first day is added only to get a full date for monthName(). A text that makes no valid
    // date, such as "2027-13", is shown as it is.
    const QDate month = QDate::fromString(yearMonth + u"-01"_s, Qt::ISODate);
    return month.isValid() ? texts.monthName(month) : yearMonth;
}

} // namespace

FindingWords findingWords(const Core::AppTexts &texts)
{
    // The order must follow the members of FindingWords. They are all strings, so two swapped
    // entries would still compile.
    return {texts.dataCheck, texts.show, texts.hide, texts.oneNote, texts.notesCount};
}

QString findingText(const DataFinding &finding, const Core::AppTexts &texts)
{
    const QString where = workbookName(finding.workbook, texts) + u' ' + finding.cell;
    const QString related = workbookName(finding.relatedWorkbook, texts) + u' ' + finding.relatedCell;
    const QString text = texts.quoted.arg(finding.text);
    const QString relatedText = texts.quoted.arg(finding.relatedText);
    switch (finding.kind) {
    case FindingKind::ReadAsZero: {
        const QString reason = reasonText(finding.reason, texts);
        const QString why = reason.isEmpty() ? QString() : u" ("_s + reason + u')';
        // arg() with several strings fills all places in one pass, so a "%1" inside the cell's own
        // text is not taken for a place to fill.
        return texts.readAsZero.arg(where, text, why);
    }
    case FindingKind::RepeatedLeftoverName:
        return texts.repeatedLeftoverName.arg(where, text, related);
    case FindingKind::MenuProductCaseVariant:
        return texts.menuProductCaseVariant.arg(where, text, relatedText, related);
    case FindingKind::RepeatedMenuProduct:
        return texts.repeatedMenuProduct.arg(where, text, related);
    case FindingKind::RepeatedMenuItem:
        return texts.repeatedMenuItem.arg(where, text, related);
    case FindingKind::DidYouMean:
        return texts.didYouMean.arg(where, text, relatedText, related);
    case FindingKind::ProductDidYouMean:
        return texts.productDidYouMean.arg(where, text, relatedText, related);
    case FindingKind::CutInReport:
        // The numbers are made into strings first because the form of arg() with several arguments
        // takes only strings.
        return texts.cutInReport.arg(where, text, QString::number(finding.length),
                                     QString::number(CellTextLimit));
    case FindingKind::NoSales:
        // Uses the bare workbook name: this finding has no cell, so `where` would end in a space.
        return texts.noSales.arg(workbookName(finding.workbook, texts));
    case FindingKind::MonthsDiffer:
        return texts.monthsDiffer.arg(monthText(finding.text, texts), monthText(finding.relatedText, texts));
    default:
        break;
    }
    // A kind without its own sentence still names both places.
    if (finding.relatedCell.isEmpty())
        return where + u": "_s + text;
    return where + u": "_s + text + u" — "_s + related + u": "_s + relatedText;
}

} // namespace Calculation
