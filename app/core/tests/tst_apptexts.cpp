// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#include "app/core/apptexts.h"
#include "app/core/cloudexception.h"
#include "app/core/errorcodes.h"
#include "server/apierror.h"
#include "xlsx/error.h"
#include "xlsx/sheetgrid.h"
#include "xlsx/tests/testpackage.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

#include <stdexcept>

using namespace Qt::StringLiterals;
using Core::AppTexts;

// Checks the English and Russian catalogues against each other, against the program's sources and
// against the service's table of error codes. The first tests look for gaps: empty texts, texts no
// source names, and codes without a message or messages without a code. Others pin the
// placeholders, because the code that fills them replaces exact markers. The rest compare finished
// messages, read failures and month names with their full wording. Most tests read the shared
// process-wide instances, so none may change them; only the web host test builds its own.
class TestAppTexts : public QObject
{
    Q_OBJECT

private slots:
    void everyEntryIsFilled_data();
    void everyEntryIsFilled();
    void everyTextIsShown();
    void everyErrorCodeHasASource();
    void everyServiceCodeHasAMessage_data();
    void everyServiceCodeHasAMessage();
    void placeholdersOnlyWhereExpected_data();
    void placeholdersOnlyWhereExpected();
    void ownEntriesMatchAcrossLanguages();
    void typographicCharacters();
    void webHostNamedInTwoTexts();
    void errorMessage_data();
    void errorMessage();
    void readFailure_data();
    void readFailure();
    void everyReadFailureIsExplained();
    void monthName_data();
    void monthName();
    void languageChoice();
};

// One row per language; placeholdersOnlyWhereExpected_data() uses the same rows.
void TestAppTexts::everyEntryIsFilled_data()
{
    QTest::addColumn<bool>("russian");
    QTest::newRow("english") << false;
    QTest::newRow("russian") << true;
}

void TestAppTexts::everyEntryIsFilled()
{
    QFETCH(bool, russian);
    const AppTexts &texts = Core::textsFor(russian);
    const auto entries = texts.textEntries();
    // Without this check an empty catalogue would pass, since the loop below would have nothing to
    // look at.
    QVERIFY(!entries.isEmpty());
    QSet<QString> keys;
    for (const auto &[key, text] : entries) {
        QVERIFY2(!text.trimmed().isEmpty(), qPrintable(key));
        // Two entries with one key could not be told apart by a reader of textEntries().
        QVERIFY2(!keys.contains(key), qPrintable(key));
        keys.insert(key);
    }
    // monthName() indexes this list with the month number less one, so a missing month would leave
    // an empty name or shift the later ones.
    QCOMPARE(texts.monthNames.size(), 12);
    for (const QString &month : texts.monthNames)
        QVERIFY(!month.isEmpty());
    QVERIFY(!texts.errors.isEmpty());
    for (auto it = texts.errors.cbegin(); it != texts.errors.cend(); ++it)
        QVERIFY2(!it.value().isEmpty(), qPrintable(it.key()));
}

// A text that no source outside the catalogue names is one nobody sees: left behind by a removed
// screen, or a twin of the text the screen shows instead.
void TestAppTexts::everyTextIsShown()
{
    // All sources are joined into one string, so each key is searched for once instead of once per
    // file.
    QString sources;
    for (const char *folder : {"app", "cli", "host"}) {
        QDirIterator it(QStringLiteral(KORVANE_SOURCE_DIR "/") + QLatin1StringView(folder),
                        {u"*.cpp"_s, u"*.h"_s}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            // Tests and the catalogue itself name keys without showing them; counting them would
            // hide an entry that is no longer used.
            if (path.contains(u"/tests/"_s) || path.contains(u"/texts/"_s))
                continue;
            QFile file(path);
            QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(path));
            sources += QString::fromUtf8(file.readAll());
        }
    }
    QVERIFY(!sources.isEmpty());
    auto entries = Core::englishTexts().textEntries();
    entries.append(Core::englishTexts().ownEntries());
    for (const auto &[key, text] : entries) {
        // The key drops a final "_" of the member (delete_).
        const QRegularExpression member(u"\\b"_s + QRegularExpression::escape(key) + u"_?\\b"_s);
        // The word boundaries keep a short key such as "by" from matching inside a longer name,
        // and the optional underscore lets "delete" match `delete_`.
        QVERIFY2(sources.contains(member),
                 qPrintable(key + u" is in the catalogue, but no screen shows it"_s));
    }
}

// Every message of the catalogue answers a code that the service can send or that the client
// raises itself; one that neither produces is a stale message.
void TestAppTexts::everyErrorCodeHasASource()
{
    // The client raises these two codes itself, so they are added by hand; the others come from
    // the service's table.
    QSet<QString> produced{QString(Core::ErrorCode::no_connection), QString(Core::ErrorCode::https_required)};
    // The length is passed along with the pointer, so the conversion does not depend on a
    // terminating zero.
    for (const server::ErrorStatus &entry : server::kErrorStatuses)
        produced.insert(QString::fromUtf8(entry.code.data(), static_cast<qsizetype>(entry.code.size())));
    for (const bool russian : {false, true}) {
        const AppTexts &texts = Core::textsFor(russian);
        for (auto it = texts.errors.cbegin(); it != texts.errors.cend(); ++it)
            QVERIFY2(produced.contains(it.key()),
                     qPrintable(it.key() + u" has a message but nothing sends it"_s));
    }
}

void TestAppTexts::everyServiceCodeHasAMessage_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<int>("status");
    // The rows come from the service's own table, so a code added there is tested without a change
    // here.
    for (const server::ErrorStatus &entry : server::kErrorStatuses) {
        const QString code = QString::fromUtf8(entry.code.data(), static_cast<qsizetype>(entry.code.size()));
        QTest::newRow(qPrintable(code)) << code << entry.status;
    }
}

// A code the service can answer with but the catalogue lacks reaches people as a bare
// "Server error. (code)".
void TestAppTexts::everyServiceCodeHasAMessage()
{
    QFETCH(QString, code);
    QFETCH(int, status);
    for (const bool russian : {false, true}) {
        const AppTexts &texts = Core::textsFor(russian);
        // value() gives an empty string for a missing code, so a missing message and a blank one
        // both fail here.
        QVERIFY2(!texts.errors.value(code).trimmed().isEmpty(), qPrintable(code));
        const QString message = texts.errorMessage(Core::CloudException(code, status));
        // The exception has no detail, so its text is the bare code, and the fallback message
        // would end in " (code)". That ending shows that errorMessage() did not find the entry.
        QVERIFY2(!message.endsWith(u" ("_s + code + u")"_s), qPrintable(message));
    }
}

void TestAppTexts::placeholdersOnlyWhereExpected_data()
{
    everyEntryIsFilled_data();
}

void TestAppTexts::placeholdersOnlyWhereExpected()
{
    QFETCH(bool, russian);
    const AppTexts &texts = Core::textsFor(russian);
    static const QRegularExpression brace(u"[{}]"_s);
    for (const auto &[key, text] : texts.textEntries()) {
        // The one plain text with a marker and a line break: exactly one of each.
        if (key == u"versionRequired"_s) {
            QCOMPARE(text.count(u"{v}"_s), 1);
            QCOMPARE(text.count(u'\n'), 1);
            // Once "{v}" is taken out no brace may remain, which catches a second or misspelt
            // marker. The copy is needed because remove() changes the string in place.
            QVERIFY(!QString(text).remove(u"{v}"_s).contains(brace));
        } else {
            QVERIFY2(!text.contains(brace), qPrintable(key));
            QVERIFY2(!text.contains(u'\n'), qPrintable(key));
        }
    }
    for (auto it = texts.errors.cbegin(); it != texts.errors.cend(); ++it) {
        // errorMessage() replaces "{who}" and no other marker, so a brace in any other message
        // would reach the user as it stands.
        if (it.key() == u"locked"_s)
            QCOMPARE(it.value().count(u"{who}"_s), 1);
        else
            QVERIFY2(!it.value().contains(brace), qPrintable(it.key()));
    }
}

void TestAppTexts::ownEntriesMatchAcrossLanguages()
{
    const auto english = Core::englishTexts().ownEntries();
    const auto russian = Core::russianTexts().ownEntries();
    QCOMPARE(russian.size(), english.size());
    QVERIFY(!english.isEmpty());
    // The numbered markers that QString::arg() fills, such as %1.
    static const QRegularExpression placeholder(u"%\\d"_s);
    const auto placeholders = [](const QString &text) {
        QStringList found;
        for (auto it = placeholder.globalMatch(text); it.hasNext();)
            found.append(it.next().captured());
        // Sorted because word order differs between languages: "%2 … %1" and "%1 … %2" need the
        // same arguments and must compare equal.
        found.sort();
        return found;
    };
    QSet<QString> keys;
    for (const auto &[key, text] : english)
        keys.insert(key);
    // Own entries and plain texts must not share a key, although they are listed separately.
    for (const auto &[key, text] : Core::englishTexts().textEntries())
        QVERIFY2(!keys.contains(key), qPrintable(key));
    // Both lists come from the same catalogue in the same order, so entries are paired by
    // position; the key comparison confirms each pair.
    for (qsizetype i = 0; i < english.size(); ++i) {
        const auto &[key, en] = english.at(i);
        const auto &[ruKey, ru] = russian.at(i);
        QCOMPARE(ruKey, key);
        QVERIFY2(!en.trimmed().isEmpty(), qPrintable(key));
        QVERIFY2(!ru.trimmed().isEmpty(), qPrintable(key));
        // Equal texts would mean that an entry was left untranslated.
        QVERIFY2(en != ru, qPrintable(key));
        QCOMPARE(placeholders(ru), placeholders(en));
        QVERIFY2(!en.contains(u'{') && !ru.contains(u'{'), qPrintable(key));
    }
    // The set drops duplicates, so equal sizes prove that no own key occurs twice.
    QCOMPARE(keys.size(), english.size());
}

void TestAppTexts::typographicCharacters()
{
    const AppTexts &en = Core::englishTexts();
    const AppTexts &ru = Core::russianTexts();
    QCOMPARE(en.checkingForUpdates, u"Checking for updates\u2026"_s);
    QCOMPARE(ru.checkingForUpdates, u"Проверка обновлений\u2026"_s);
    // The Russian text is only a dash where the English one has a word.
    QCOMPARE(ru.by, u"\u2014"_s);
    QCOMPARE(en.by, u"by"_s);
    // The Russian range is written with an en dash, the English one with a plain hyphen.
    QVERIFY(ru.errors.value(u"bad_username"_s).contains(u"3\u201350"_s));
    QVERIFY(en.errors.value(u"bad_username"_s).contains(u"3-50"_s));
    QCOMPARE(ru.noMenuOnServer, u"Меню нет на сервере. Откройте страницу \u00ABМеню\u00BB и создайте его."_s);
    QCOMPARE(ru.calculation, u"Расчёт"_s);
    QCOMPARE(ru.green, u"Зелёный"_s);
    QCOMPARE(en.delete_, u"Delete"_s);
    QCOMPARE(ru.delete_, u"Удалить"_s);
    QCOMPARE(en.monthNames.first(), u"January"_s);
    QCOMPARE(ru.monthNames.last(), u"декабрь"_s);
}

void TestAppTexts::webHostNamedInTwoTexts()
{
    // A made-up host shows that the argument reaches the texts, which the process-wide instances
    // could not show for an arbitrary name.
    const AppTexts en = Core::makeEnglishTexts(u"stock.example.org"_s);
    const AppTexts ru = Core::makeRussianTexts(u"stock.example.org"_s);
    QCOMPARE(en.openWebsite, u"Open stock.example.org"_s);
    QCOMPARE(ru.openWebsite, u"Открыть stock.example.org"_s);
    QCOMPARE(en.updateFailed, u"The update did not work. Download the new version from stock.example.org."_s);
    QCOMPARE(ru.updateFailed, u"Обновить не удалось. Скачайте новую версию на stock.example.org."_s);
    // The process-wide instances name the configured host.
    QVERIFY(Core::englishTexts().openWebsite.startsWith(u"Open "_s));
    // "Open " has 5 characters, so a longer text means that the host name is not empty.
    QVERIFY(Core::englishTexts().openWebsite.size() > 5);
}

void TestAppTexts::errorMessage_data()
{
    QTest::addColumn<bool>("russian");
    QTest::addColumn<bool>("cloud");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("detail");
    QTest::addColumn<QString>("expected");

    QTest::newRow("locked names the holder")
        << false << true << u"locked"_s << u"anna"_s
        << u"anna has this file open right now. Try again when they close it."_s;
    QTest::newRow("locked in Russian")
        << true << true << u"locked"_s << u"anna"_s
        << u"Этот файл сейчас открыт у пользователя anna. Попробуйте позже, когда он его закроет."_s;
    // The entry for this code has no "{who}", so the technical detail must not show up in the
    // message.
    QTest::newRow("known code hides its detail")
        << false << true << u"no_connection"_s
        << u"QNetworkReply::HostNotFoundError: Host korvane.app not found (getaddrinfo -2)"_s
        << u"Cannot reach the server. Check the internet and the server address."_s;
    QTest::newRow("unknown code with detail")
        << false << true << u"quota"_s << u"full"_s << u"Server error. (quota: full)"_s;
    QTest::newRow("unknown code without detail")
        << false << true << u"quota"_s << QString() << u"Server error. (quota)"_s;
    QTest::newRow("unknown code in Russian")
        << true << true << u"quota"_s << u"full"_s << u"Ошибка сервера. (quota: full)"_s;
    // Without a service error the detail column holds the what() text of a std::runtime_error.
    QTest::newRow("not a service failure")
        << false << false << QString() << u"disk is full"_s << u"Server error. (disk is full)"_s;
    QTest::newRow("not a service failure, non-ASCII text")
        << true << false << QString() << u"нет места"_s << u"Ошибка сервера. (нет места)"_s;
    // An empty code has no entry, so the fallback is used with nothing between its parentheses.
    QTest::newRow("empty code") << false << true << QString() << QString() << u"Server error. ()"_s;
    QTest::newRow("update required") << false << true << u"update_required"_s << QString()
                                     << u"This version is too old. Please update the app."_s;
}

void TestAppTexts::errorMessage()
{
    QFETCH(bool, russian);
    QFETCH(bool, cloud);
    QFETCH(QString, code);
    QFETCH(QString, detail);
    QFETCH(QString, expected);
    const AppTexts &texts = Core::textsFor(russian);
    if (cloud)
        QCOMPARE(texts.errorMessage(Core::CloudException(code, 409, detail)), expected);
    else
        QCOMPARE(texts.errorMessage(std::runtime_error(detail.toStdString())), expected);
}

namespace {

// Gives an empty string when the bytes are read without a failure. No row expects an empty text,
// so an unexpected success fails the test.
QString readFailureOf(const std::string &bytes, const AppTexts &texts)
{
    try {
        (void)xlsx::readFirstSheet(bytes);
    } catch (const std::exception &e) {
        return texts.readFailure(e);
    }
    return {};
}

// Only the sheet data is replaced; the rest of the book keeps its defaults, so a failure comes
// from the given rows.
std::string bookWithSheet(const std::string &sheetData)
{
    xlsx::test::Book book;
    book.sheetData = sheetData;
    return xlsx::test::bookBytes(book);
}

} // namespace

void TestAppTexts::readFailure_data()
{
    QTest::addColumn<bool>("russian");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("expected"); // ends with "…": how it starts

    // Built with an explicit size, because a zip archive contains zero bytes that would otherwise
    // end the string early.
    const auto bytes = [](const std::string &s) { return QByteArray(s.data(), qsizetype(s.size())); };
    // "12abc" is not a number, and the expected message must name its cell, B3.
    const QByteArray badNumber = bytes(bookWithSheet("<row r=\"3\"><c r=\"B3\"><v>12abc</v></c></row>"));
    xlsx::test::Parts parts = xlsx::test::bookParts(xlsx::test::Book{});
    // The workbook still lists the sheet after its part is gone, so the message can name both the
    // part and Sheet1.
    parts.erase("xl/worksheets/sheet1.xml");
    const QByteArray noSheet = bytes(xlsx::test::zipParts(parts));
    std::string attributes = "<row><c";
    // 600 attributes exceed the limit of 512. The names a0 to a599 all differ, because XML forbids
    // a repeated attribute and that would be another fault.
    for (int i = 0; i < 600; ++i)
        attributes += " a" + std::to_string(i) + "=\"1\"";
    const QByteArray manyAttributes = bytes(bookWithSheet(attributes + "/></row>"));

    // Both languages expect the same English sentence here.
    for (const bool russian : {false, true}) {
        QTest::addRow("not a workbook, %s", russian ? "ru" : "en")
            << russian << QByteArray("plain text")
            << u"Excel format unsupported. Only .xlsx files are supported"_s;
    }
    QTest::newRow("a cell, en") << false << badNumber
                                << u"Corrupted Excel file. A cell is written in a form that cannot be read. "
                                   u"(xl/worksheets/sheet1.xml: B3)"_s;
    QTest::newRow("a cell, ru") << true << badNumber
                                << u"Corrupted Excel file. Ячейка записана в виде, который нельзя прочитать. "
                                   u"(xl/worksheets/sheet1.xml: B3)"_s;
    QTest::newRow("a missing sheet, ru")
        << true << noSheet
        << u"Corrupted Excel file. В книге не хватает одной из частей. (xl/worksheets/sheet1.xml: Sheet1)"_s;
    // The byte position is left open with "…", so the row does not depend on how the test book
    // lays out its XML.
    QTest::newRow("a limit, en") << false << manyAttributes
                                 << u"Corrupted Excel file. An element has more than 512 attributes. "
                                    u"(xl/worksheets/sheet1.xml: byte …"_s;
    QTest::newRow("a limit, ru") << true << manyAttributes
                                 << u"Corrupted Excel file. У элемента больше 512 атрибутов. "
                                    u"(xl/worksheets/sheet1.xml: byte …"_s;
}

// The two fixed texts stay as they are in both languages; what follows them is the user's.
void TestAppTexts::readFailure()
{
    QFETCH(bool, russian);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, expected);
    const QString found = readFailureOf(bytes.toStdString(), Core::textsFor(russian));
    // The final "…" is cut off, and only the beginning of the message is compared.
    if (expected.endsWith(u'…'))
        QVERIFY2(found.startsWith(expected.chopped(1)), qPrintable(found));
    else
        QCOMPARE(found, expected);
}

void TestAppTexts::everyReadFailureIsExplained()
{
    // Walks the enumeration by number from its first tested value to the last. The values in
    // between must be consecutive, and one added after CellOutsideSheet is covered only when this
    // bound moves.
    for (int f = int(xlsx::Failure::DamagedArchive); f <= int(xlsx::Failure::CellOutsideSheet); ++f) {
        // Both a cell and a byte position are given; the ending checked below shows that the cell
        // is the place that gets named.
        const xlsx::Error error(xlsx::ErrorKind::Corrupted, xlsx::Failure(f), "Corrupted Excel file.",
                                "xl/part.xml", "what", "A1", 7);
        const QString en = Core::englishTexts().readFailure(error);
        const QString ru = Core::russianTexts().readFailure(error);
        for (const QString &text : {en, ru}) {
            QVERIFY2(text.startsWith(u"Corrupted Excel file. "_s), qPrintable(text));
            QVERIFY2(text.endsWith(u". (xl/part.xml: A1)"_s), qPrintable(text));
            // A remaining percent sign would be a marker that was never filled.
            QVERIFY2(!text.contains(u'%'), qPrintable(text));
        }
        // The opening sentence and the place are the same in both languages, so a difference can
        // only come from the explanation.
        QVERIFY2(en != ru, qPrintable(en));
    }
    // A failure of another kind keeps its own words.
    QCOMPARE(Core::russianTexts().readFailure(std::runtime_error("disk is full")), u"disk is full"_s);
}

void TestAppTexts::monthName_data()
{
    QTest::addColumn<QDate>("date");
    QTest::addColumn<QString>("english");
    QTest::addColumn<QString>("russian");
    // The first and the last day give the same text, since only month and year are used.
    QTest::newRow("first of March") << QDate(2026, 3, 1) << u"March 2026"_s << u"март 2026"_s;
    QTest::newRow("last of March") << QDate(2026, 3, 31) << u"March 2026"_s << u"март 2026"_s;
    QTest::newRow("January") << QDate(2027, 1, 15) << u"January 2027"_s << u"январь 2027"_s;
    QTest::newRow("December") << QDate(2025, 12, 31) << u"December 2025"_s << u"декабрь 2025"_s;
    // The year is printed as a plain number, so 987 is not padded to four digits.
    QTest::newRow("short year, no leading zeros") << QDate(987, 5, 2) << u"May 987"_s << u"май 987"_s;
}

void TestAppTexts::monthName()
{
    QFETCH(QDate, date);
    QFETCH(QString, english);
    QFETCH(QString, russian);
    QCOMPARE(Core::englishTexts().monthName(date), english);
    QCOMPARE(Core::russianTexts().monthName(date), russian);
}

void TestAppTexts::languageChoice()
{
    // Compares addresses: textsFor() must hand out the shared instance, not an equal copy.
    QCOMPARE(&Core::textsFor(true), &Core::russianTexts());
    QCOMPARE(&Core::textsFor(false), &Core::englishTexts());
    QCOMPARE(Core::textsFor(true).settings, u"Настройки"_s);
    QCOMPARE(Core::textsFor(false).newWindow, u"New window"_s);
}

// Runs with a core application only, so the tests need no display.
QTEST_GUILESS_MAIN(TestAppTexts)
#include "tst_apptexts.moc"
