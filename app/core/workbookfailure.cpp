// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#include "app/core/apptexts.h"
#include "xlsx/error.h"

using namespace Qt::StringLiterals;

namespace Core {

namespace {

// The explanation of a failure in the catalogue's language; empty for one without its own text.
QString explanation(const xlsx::Error &e, const AppTexts &t)
{
    // Made once for all the cases below that name a limit; the others leave it unused.
    const QString limit = QString::number(e.limit());
    using F = xlsx::Failure;
    // Without a `default`, a compiler that warns about unhandled enumerators points here when a
    // new failure is added.
    switch (e.failure()) {
    case F::DamagedArchive:
        return t.workbookDamagedArchive;
    case F::HeadersDisagree:
        return t.workbookHeadersDisagree;
    case F::PartTwice:
        return t.workbookPartTwice;
    case F::MissingPart:
        return t.workbookMissingPart;
    case F::NoWorksheet:
        return t.workbookNoWorksheet;
    case F::BadXml:
        return t.workbookBadXml;
    case F::WrongPart:
        return t.workbookWrongPart;
    case F::BadCell:
        return t.workbookBadCell;
    case F::MissingSharedString:
        return t.workbookMissingSharedString;
    // The texts for exceeded limits carry a placeholder that `arg` fills with the limit; a
    // translation has to keep it.
    case F::PartTooLarge:
        return t.workbookPartTooLarge.arg(limit);
    case F::WorkbookTooLarge:
        return t.workbookTooLarge.arg(limit);
    case F::PackedTooTightly:
        return t.workbookPackedTooTightly.arg(limit);
    case F::TooManyParts:
        return t.workbookTooManyParts.arg(limit);
    case F::TooManySheets:
        return t.workbookTooManySheets.arg(limit);
    case F::TooManyCells:
        return t.workbookTooManyCells.arg(limit);
    case F::TooManySharedStrings:
        return t.workbookTooManySharedStrings.arg(limit);
    case F::SharedStringsTooLarge:
        return t.workbookSharedStringsTooLarge.arg(limit);
    case F::TooManyMergedRanges:
        return t.workbookTooManyMergedRanges.arg(limit);
    case F::MergedRangesOverlap:
        return t.workbookMergedRangesOverlap;
    case F::TextTooLong:
        return t.workbookTextTooLong.arg(limit);
    case F::TooManyAttributes:
        return t.workbookTooManyAttributes.arg(limit);
    case F::NestedTooDeep:
        return t.workbookNestedTooDeep.arg(limit);
    case F::CellOutsideSheet:
        return t.workbookCellOutsideSheet;
    // These leave the switch for the empty result, which makes readFailure() fall back to the
    // exception's own message.
    case F::NotZip:
    case F::Argument:
    case F::WriteFailed:
        break;
    }
    return {};
}

} // namespace

// Builds the message from up to three pieces: the fixed text, the explanation and the place in
// brackets. The exception has to come by reference, because a copy as `std::exception` would lose
// the type that the cast looks for.
QString AppTexts::readFailure(const std::exception &failure) const
{
    // The pointer form of the cast gives null for other exceptions instead of throwing.
    const auto *e = dynamic_cast<const xlsx::Error *>(&failure);
    const QString own = QString::fromUtf8(failure.what());
    // A file that is no archive at all keeps its own message: the fixed text about a corrupted
    // workbook is not put in front of it.
    if (!e || e->kind() == xlsx::ErrorKind::NotZip)
        return own;
    const QString why = explanation(*e, *this);
    if (why.isEmpty())
        return own;
    // The fixed text stands as the workbook layer gives it, in every language.
    QString text =
        QString::fromUtf8(xlsx::kCorruptedMessage.data(), qsizetype(xlsx::kCorruptedMessage.size())) + u' ' +
        why;
    // With the part "xl/workbook.xml" and the place "B2" the text ends in " (xl/workbook.xml:
    // B2)". With only one of them the colon goes, and with neither the brackets go too.
    const QString part = QString::fromStdString(e->part());
    const QString place = QString::fromStdString(e->place());
    if (!part.isEmpty() || !place.isEmpty())
        text += u" ("_s + part + (part.isEmpty() || place.isEmpty() ? QString() : u": "_s) + place + u')';
    return text;
}

} // namespace Core
