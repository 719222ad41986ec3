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

namespace Shell {

// The text catalogue: every text the program shows or writes into a report, in one language.
// There are exactly two instances (englishTexts(), russianTexts()); they live for the whole process.
// Member names are the catalogue keys; "delete" is a C++ keyword, so that entry is `delete_`.
struct AppTexts
{
    QString calculation;
    QString menu;
    QString files;
    QString settings;
    QString akt;
    QString leftover;
    QString emptyFile;
    QString localCopyFolder;
    QString browse;
    QString start;
    QString chooseAktAndLeftover;
    QString noMenuOnServer;
    QString saved;
    QString reportSavedOnServer;
    QString localCopy;
    QString report;
    QString localCopyFailed;
    QString couldNotReadFiles;
    QString notInMenu;
    QString chooseServerFile;
    QString uploadFromPc;
    QString product;
    QString startAmount;
    QString bought;
    QString sold;
    QString endAmount;
    QString difference;
    QString item;
    QString total;
    QString noMenuYet;
    QString createMenu;
    QString reports;
    QString noFilesYet;
    QString open;
    QString saveToPc;
    QString rename;
    QString delete_;
    QString confirmDeleteFile;
    QString newName;
    QString uploaded;
    QString by;
    QString refresh;
    QString save;
    QString savedOnServer;
    QString addRow;
    QString addColumn;
    QString insertRowAbove;
    QString deleteRow;
    QString insertColumnLeft;
    QString deleteColumn;
    QString confirmLeaveUnsaved;
    QString leave;
    QString conflictQuestion;
    QString reload;
    QString saveAsCopy;
    QString sheet;
    QString logIn;
    QString logOut;
    QString openNowBy;
    QString newWindow;
    QString created;
    QString alreadyExists;
    QString newFileFor;
    QString otherMonth;
    QString blankTemplates;
    QString templatesHint;
    QString notUploadedYet;
    QString uploadedState;
    QString newVersion;
    QString versionRequired;
    QString updateNow;
    QString tryAgain;
    QString checkingForUpdates;
    QString openWebsite;
    QString downloadingUpdate;
    QString checkingAndUnpacking;
    QString installing;
    QString updateDone;
    QString step;
    QString updateFailed;
    QString username;
    QString password;
    QString loggedInAs;
    QString admin;
    QString language;
    QString colour;
    QString blue;
    QString red;
    QString green;
    QString yellow;
    QString localCopyOfReports;
    QString localCopyHint;
    QString version;
    QString account;
    QString changePassword;
    QString currentPassword;
    QString newPasswordHint;
    QString passwordChanged;
    QString users;
    QString addUser;
    QString setPassword;
    QString confirmDeleteUser;
    QString done;
    QString cancel;

    // Our own entries (the data-check section below a result). Sentences take "%1" the place,
    // "%2" the cell's text, "%3" the related place or text, "%4" the related place.
    QString dataCheck;
    QString show;
    QString hide;
    QString oneNote;
    QString notesCount; // %1 the count
    QString quoted;     // %1 a cell's text in the language's quotation marks
    QString readAsZero; // %1 place, %2 text, %3 " (reason)" or nothing
    QString reasonFormula;
    QString reasonErrorValue;
    QString reasonDigitGroups;
    QString reasonUnit;
    QString reasonText;
    QString reasonDateOrTime;
    QString reasonBoolean;
    QString reasonOutOfRange;
    QString repeatedLeftoverName;   // %1 place, %2 text, %3 other place
    QString menuProductCaseVariant; // %1 place, %2 text, %3 other text, %4 other place
    QString repeatedMenuProduct;    // %1 place, %2 text, %3 other place
    QString repeatedMenuItem;       // %1 place, %2 text, %3 other place
    QString didYouMean;             // %1 place, %2 text, %3 other text, %4 other place
    QString productDidYouMean;      // %1 place, %2 text, %3 other text, %4 other place

    // January first; Russian in the nominative, lower case.
    QStringList monthNames;
    // Service error code -> message; "{who}" in "locked" stands for the holder of the file.
    QMap<QString, QString> errors;

    // The message shown for any failure: the entry of a known CloudException code with "{who}"
    // replaced by its detail, else the "server_error" text followed by " (" the failure's text ")".
    [[nodiscard]] QString errorMessage(const std::exception &failure) const;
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

} // namespace Shell
