// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#pragma once

#include <QDate>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <exception>
#include <utility>

namespace Core {

// The text catalogue: every text the program shows or writes into a report, in one language.
// There are exactly two instances (englishTexts(), russianTexts()); they live for the whole process.
// The entries are listed once, with both languages, in app/core/texts/. Member names are the
// catalogue keys; "delete" is a C++ keyword, so that entry is `delete_`.
struct AppTexts
{
#define KORVANE_TEXT(member, english, russian) QString member;
#define KORVANE_OWN_TEXT(member, english, russian) QString member;
#include "app/core/texts/catalogue.inc"

    // January first; Russian in the nominative, lower case.
    QStringList monthNames;
    // Service error code -> message; "{who}" in "locked" stands for the holder of the file.
    QMap<QString, QString> errors;

    // The message shown for any failure: the entry of a known CloudException code with "{who}"
    // replaced by its detail, else the "server_error" text followed by " (" the failure's text ")".
    [[nodiscard]] QString errorMessage(const std::exception &failure) const;
    // Why a workbook cannot be read: "Excel format unsupported. Only .xlsx files are supported", or
    // "Corrupted Excel file." followed by the explanation in this language and the part and place
    // in parentheses. Any other failure gives its own text.
    [[nodiscard]] QString readFailure(const std::exception &failure) const;
    // "March 2026" / "март 2026".
    [[nodiscard]] QString monthName(QDate date) const;

    // Every plain text entry as (key, text), in catalogue order (104 entries).
    [[nodiscard]] QList<std::pair<QString, QString>> textEntries() const;
    // Our own entries as (key, text).
    [[nodiscard]] QList<std::pair<QString, QString>> ownEntries() const;
};

// Catalogues built with the given web host name (the two texts that name the web site).
[[nodiscard]] AppTexts makeEnglishTexts(const QString &webHost);
[[nodiscard]] AppTexts makeRussianTexts(const QString &webHost);

// The two process-wide constants, built on first use with the product's web host.
[[nodiscard]] const AppTexts &englishTexts();
[[nodiscard]] const AppTexts &russianTexts();
[[nodiscard]] inline const AppTexts &textsFor(bool isRussian)
{
    return isRussian ? russianTexts() : englishTexts();
}

} // namespace Core
