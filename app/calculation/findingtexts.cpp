// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#include "app/calculation/findingtexts.h"

#include "app/shell/apptexts.h"

using namespace Qt::StringLiterals;

namespace Calculation {
namespace {

bool isRussian(const Shell::AppTexts &texts)
{
    return &texts == &Shell::russianTexts() || texts.calculation == Shell::russianTexts().calculation;
}

QString workbookName(SourceWorkbook workbook, const Shell::AppTexts &texts)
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

QString reasonText(ZeroReason reason, bool ru)
{
    switch (reason) {
    case ZeroReason::Formula:
        return ru ? u"формула, формулы не вычисляются"_s : u"a formula; formulas are not calculated"_s;
    case ZeroReason::ErrorValue:
        return ru ? u"значение ошибки"_s : u"an error value"_s;
    case ZeroReason::DigitGroups:
        return ru ? u"число с разделителями разрядов"_s : u"a number with digit groups"_s;
    case ZeroReason::Unit:
        return ru ? u"число с единицей или текстом"_s : u"a number with a unit or text"_s;
    case ZeroReason::Text:
        return ru ? u"текст"_s : u"text"_s;
    case ZeroReason::DateOrTime:
        return ru ? u"дата или время"_s : u"a date or time"_s;
    case ZeroReason::Boolean:
        return ru ? u"логическое значение"_s : u"TRUE or FALSE"_s;
    case ZeroReason::OutOfRange:
        return ru ? u"слишком большое число"_s : u"a number too large"_s;
    case ZeroReason::None:
        break;
    }
    return {};
}

} // namespace

FindingWords findingWords(const Shell::AppTexts &texts)
{
    if (isRussian(texts))
        return {u"Проверка данных"_s, u"Показать"_s, u"Скрыть"_s, u"1 замечание к файлам"_s,
                u"Замечаний к файлам: %1"_s};
    return {u"Data check"_s, u"Show"_s, u"Hide"_s, u"1 note about the workbooks"_s,
            u"%1 notes about the workbooks"_s};
}

QString findingText(const DataFinding &finding, const Shell::AppTexts &texts)
{
    const bool ru = isRussian(texts);
    const QString where = workbookName(finding.workbook, texts) + u' ' + finding.cell;
    const QString related = workbookName(finding.relatedWorkbook, texts) + u' ' + finding.relatedCell;
    const QString text = u"“"_s + finding.text + u"”"_s;
    const QString relatedText = u"“"_s + finding.relatedText + u"”"_s;
    switch (finding.kind) {
    case FindingKind::ReadAsZero: {
        const QString reason = reasonText(finding.reason, ru);
        const QString why = reason.isEmpty() ? QString() : u" ("_s + reason + u')';
        return ru ? u"%1: %2 не число%3, считается как 0."_s.arg(where, text, why)
                  : u"%1: %2 is not a plain number%3, so it counts as 0."_s.arg(where, text, why);
    }
    case FindingKind::RepeatedLeftoverName:
        return ru ? u"%1: %2 встречается ещё раз в %3; проданное получает только та строка."_s.arg(
                        where, text, related)
                  : u"%1: %2 comes again in %3; only that row gets the sold quantity."_s.arg(where, text,
                                                                                             related);
    case FindingKind::MenuProductCaseVariant:
        return ru ? u"%1: %2 отличается от %3 (%4) только регистром; оба идут в одну строку отчёта."_s.arg(
                        where, text, relatedText, related)
                  : u"%1: %2 differs from %3 (%4) only in letter case; both go into one report row."_s.arg(
                        where, text, relatedText, related);
    case FindingKind::RepeatedMenuProduct:
        return ru ? u"%1: %2 уже есть в %3; считается только этот столбец."_s.arg(where, text, related)
                  : u"%1: %2 is also in %3; only this column counts."_s.arg(where, text, related);
    case FindingKind::RepeatedMenuItem:
        return ru ? u"%1: %2 встречается ещё раз в %3; действует тот рецепт."_s.arg(where, text, related)
                  : u"%1: %2 comes again in %3; that recipe is the one used."_s.arg(where, text, related);
    case FindingKind::DidYouMean:
        return ru ? u"%1: %2 нет в меню. Может быть, имелось в виду %3 (%4)?"_s.arg(where, text, relatedText,
                                                                                    related)
                  : u"%1: %2 is not in the Menu. Did you mean %3 (%4)?"_s.arg(where, text, relatedText,
                                                                              related);
    case FindingKind::ProductDidYouMean:
        return ru ? u"%1: для %2 нет строки в остатке, и она добавлена; похожая строка %3 (%4)."_s.arg(
                        where, text, relatedText, related)
                  : u"%1: %2 has no Leftover row, so a new row was added; %3 (%4) looks like the same product."_s
                        .arg(where, text, relatedText, related);
    default:
        break;
    }
    // A kind without its own sentence still names both places.
    if (finding.relatedCell.isEmpty())
        return where + u": "_s + text;
    return where + u": "_s + text + u" — "_s + related + u": "_s + relatedText;
}

} // namespace Calculation
