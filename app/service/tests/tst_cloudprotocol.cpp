// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#include "app/core/buildinfo.h"
#include "app/core/webhost.h"
#include "app/service/cloudclient.h"
#include "app/service/cloudprotocol.h"
#include "app/service/cloudtypes.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSet>
#include <QTest>

using namespace Qt::StringLiterals;

using Core::CloudException;
using Service::CloudClient;
using Service::HeaderList;
using Service::TextPairs;

// Test data columns go through Qt's meta-type system, so the two list types are made known to it
// for addColumn and QFETCH. The macro has to stand outside any namespace, with the full name of
// the type.
Q_DECLARE_METATYPE(Service::TextPairs)
Q_DECLARE_METATYPE(Service::HeaderList)

class TestCloudProtocol final : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test pairs a function with the one of the same name ending in _data and runs it once for
    // each row. A failing row is reported by its name and does not stop the rows after it.
    void apiUrlFrom_data();
    void apiUrlFrom();
    void isLocal_data();
    void isLocal();
    void formEncode_data();
    void formEncode();
    void uri_data();
    void uri();
    void headers_data();
    void headers();
    void randomIdAndWindowId();
    void jsonBodyKeepsOrderAndEscapes_data();
    void jsonBodyKeepsOrderAndEscapes();
    void jsonOfAnAnswer_data();
    void jsonOfAnAnswer();
    void fileFromJson();
    void fileFromJsonRejects_data();
    void fileFromJsonRejects();
    void serviceDateTime_data();
    void serviceDateTime();
    void buildIdentity();
    void webHost_data();
    void webHost();
};

void TestCloudProtocol::apiUrlFrom_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("expected");
    QTest::newRow("bare host") << u"korvane.app"_s << u"https://korvane.app/api.php"_s;
    QTest::newRow("blanks and one slash") << u"  korvane.app/ \t"_s << u"https://korvane.app/api.php"_s;
    QTest::newRow("http kept") << u"http://127.0.0.1:8080"_s << u"http://127.0.0.1:8080/api.php"_s;
    QTest::newRow("https kept") << u"https://korvane.app"_s << u"https://korvane.app/api.php"_s;
    QTest::newRow("ends in .php") << u"https://h.org/x/api.php"_s << u"https://h.org/x/api.php"_s;
    // The slash has to go before the ending is tested. Otherwise "h.org/api.php/" would not count
    // as ending in .php and would get a second /api.php.
    QTest::newRow(".php after the slash") << u"h.org/api.php/"_s << u"https://h.org/api.php"_s;
    // Just one slash is dropped: "h.org//" becomes "h.org/", and adding "/api.php" gives
    // "h.org//api.php".
    QTest::newRow("double slash loses one") << u"h.org//"_s << u"https://h.org//api.php"_s;
    QTest::newRow("path kept") << u"h.org/korvane"_s << u"https://h.org/korvane/api.php"_s;
    // Capitals are not recognised as a scheme, so a second one is put in front. The row records
    // this behaviour.
    QTest::newRow("scheme is case-sensitive") << u"HTTPS://h.org"_s << u"https://HTTPS://h.org/api.php"_s;
    QTest::newRow("empty") << QString() << QString();
    QTest::newRow("only blanks") << u"  \n "_s << QString();
}

void TestCloudProtocol::apiUrlFrom()
{
    QFETCH(QString, input);
    QFETCH(QString, expected);
    QCOMPARE(Service::apiUrlFrom(input), expected);
}

// The host decides, and it must be exactly localhost, in any case, or 127.0.0.1. The scheme, the
// port and the user info play no part.
void TestCloudProtocol::isLocal_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("local");
    QTest::newRow("localhost") << u"http://localhost/api.php"_s << true;
    QTest::newRow("localhost in capitals, port") << u"http://LocalHost:8080/api.php"_s << true;
    QTest::newRow("loopback address") << u"http://127.0.0.1:1234/api.php"_s << true;
    QTest::newRow("https local") << u"https://localhost/api.php"_s << true;
    QTest::newRow("user info before the host") << u"http://user@localhost/"_s << true;
    QTest::newRow("remote host") << u"http://korvane.app/api.php"_s << false;
    // A test for how the address begins would accept this row and the next one, although both
    // hosts belong to another domain.
    QTest::newRow("localhost as a prefix") << u"http://localhost.evil.example/"_s << false;
    QTest::newRow("loopback as a prefix") << u"http://127.0.0.1.evil.example/"_s << false;
    // What stands before the @ is a user name; the host comes after it. The row with
    // "user@localhost" above is the opposite case.
    QTest::newRow("localhost as user info") << u"http://localhost@evil.example/"_s << false;
    QTest::newRow("localhost in the query") << u"http://evil.example/?h=localhost"_s << false;
    // This address and the IPv6 one below also lead to the same machine, yet they count as not
    // local: two fixed hosts are accepted, not the whole loopback range.
    QTest::newRow("other loopback address") << u"http://127.0.0.2/"_s << false;
    QTest::newRow("IPv6 loopback") << u"http://[::1]/"_s << false;
    // A relative address has no host, so there is nothing that could match.
    QTest::newRow("no host") << u"/api.php"_s << false;
    QTest::newRow("empty") << QString() << false;
    QTest::newRow("not a URL") << u"http://local host/"_s << false;
}

void TestCloudProtocol::isLocal()
{
    QFETCH(QString, url);
    QFETCH(bool, local);
    QCOMPARE(Service::isLocal(url), local);
}

// Letters, digits and the marks - . _ ~ stay as they are, a blank becomes a plus sign, and the
// rest is written as % and two capital hex digits for each UTF-8 byte.
void TestCloudProtocol::formEncode_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("encoded");
    QTest::newRow("letters and digits") << u"AZaz09"_s << QByteArray("AZaz09");
    QTest::newRow("unreserved marks") << u"-._~"_s << QByteArray("-._~");
    QTest::newRow("blank") << u"Akt 2026-03.xlsx"_s << QByteArray("Akt+2026-03.xlsx");
    // A plus sign has to be escaped because a bare one means a blank: "a+b" sent as it is would
    // arrive as "a b".
    QTest::newRow("plus") << u"a+b"_s << QByteArray("a%2Bb");
    QTest::newRow("separators") << u"&=?#/"_s << QByteArray("%26%3D%3F%23%2F");
    // The percent sign begins an escape, so it must be escaped itself.
    QTest::newRow("percent") << u"50%"_s << QByteArray("50%25");
    QTest::newRow("star and quote") << u"*'\""_s << QByteArray("%2A%27%22");
    // Five letters of two bytes each give ten escapes.
    QTest::newRow("Cyrillic, two bytes each") << u"Отчёт"_s << QByteArray("%D0%9E%D1%82%D1%87%D1%91%D1%82");
    // QString holds this character as two surrogates. They must be joined into one code point of
    // four bytes; encoding each half by itself would give invalid UTF-8.
    QTest::newRow("outside the BMP") << u"\U0001F600"_s << QByteArray("%F0%9F%98%80");
    QTest::newRow("tab and line break") << u"\t\r\n"_s << QByteArray("%09%0D%0A");
    QTest::newRow("empty") << QString() << QByteArray();
}

void TestCloudProtocol::formEncode()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, encoded);
    QCOMPARE(Service::formEncode(text), encoded);
}

// The action comes first, then the parameters in the order given.
void TestCloudProtocol::uri_data()
{
    QTest::addColumn<QString>("baseUrl");
    QTest::addColumn<QString>("action");
    QTest::addColumn<TextPairs>("params");
    QTest::addColumn<QString>("expected");
    QTest::newRow("download")
        << u"https://korvane.app/api.php"_s << u"download"_s
        << TextPairs{{u"category"_s, u"akt"_s}, {u"name"_s, u"Akt 2026-03.xlsx"_s}}
        << u"https://korvane.app/api.php?action=download&category=akt&name=Akt+2026-03.xlsx"_s;
    // Without parameters the address ends after the action, with no & left over.
    QTest::newRow("no params") << u"http://127.0.0.1:5/api.php"_s << u"users"_s << TextPairs{}
                               << u"http://127.0.0.1:5/api.php?action=users"_s;
    QTest::newRow("order kept, not sorted")
        << u"https://h/api.php"_s << u"rename"_s
        << TextPairs{{u"name"_s, u"b"_s}, {u"category"_s, u"a"_s}, {u"new_name"_s, u"ц&ц"_s}}
        << u"https://h/api.php?action=rename&name=b&category=a&new_name=%D1%86%26%D1%86"_s;
    // A query and a fragment in the base address are dropped, so neither "old=1" nor "#top"
    // reaches the service.
    QTest::newRow("query replaced") << u"https://h/api.php?old=1#top"_s << u"list"_s
                                    << TextPairs{{u"category"_s, u"menu"_s}}
                                    << u"https://h/api.php?action=list&category=menu"_s;
    // The action is encoded like a value; a bare & in it would begin another parameter.
    QTest::newRow("action encoded too")
        << u"https://h/api.php"_s << u"a b&c"_s << TextPairs{} << u"https://h/api.php?action=a+b%26c"_s;
}

void TestCloudProtocol::uri()
{
    QFETCH(QString, baseUrl);
    QFETCH(QString, action);
    QFETCH(TextPairs, params);
    QFETCH(QString, expected);
    // The address is plain text worked out from the client's base address, so no server is needed
    // for these rows.
    const CloudClient client(baseUrl);
    QCOMPARE(client.uri(action, params), expected);
}

// The order is fixed: the token if there is one, the build, the window id, and the content type
// for a JSON body. The whole list is compared, so a header too many fails as well as a missing
// one.
void TestCloudProtocol::headers_data()
{
    // Both values are read at run time. The window id stays the same while the program runs, so
    // the one read here is the one that the client sends later.
    const QByteArray id = Service::windowId().toLatin1();
    const QByteArray build = QByteArray::number(Core::buildNumber);
    QTest::addColumn<QString>("token");
    QTest::addColumn<bool>("json");
    QTest::addColumn<HeaderList>("expected");
    // Without a token the header is left out altogether and not sent with an empty value.
    QTest::newRow("no token, no JSON")
        << QString() << false << HeaderList{{"X-App-Build", build}, {"X-Client-Id", id}};
    QTest::newRow("token") << u"tok123"_s << false
                           << HeaderList{
                                  {"X-Auth-Token", "tok123"}, {"X-App-Build", build}, {"X-Client-Id", id}};
    QTest::newRow("JSON body") << QString() << true
                               << HeaderList{{"X-App-Build", build},
                                             {"X-Client-Id", id},
                                             {"Content-Type", "application/json; charset=utf-8"}};
    QTest::newRow("token and JSON body") << u"t"_s << true
                                         << HeaderList{{"X-Auth-Token", "t"},
                                                       {"X-App-Build", build},
                                                       {"X-Client-Id", id},
                                                       {"Content-Type", "application/json; charset=utf-8"}};
}

void TestCloudProtocol::headers()
{
    QFETCH(QString, token);
    QFETCH(bool, json);
    QFETCH(HeaderList, expected);
    const CloudClient client(u"https://h/api.php"_s, token);
    QCOMPARE(client.headers(json), expected);
}

// randomId gives a new value on each call, while windowId keeps one for the life of the program.
// Both are 32 lower-case hex digits.
void TestCloudProtocol::randomIdAndWindowId()
{
    static const QRegularExpression shape(u"^[0-9a-f]{32}$"_s);
    QSet<QString> seen;
    for (int i = 0; i < 64; ++i) {
        const QString id = Service::randomId();
        QVERIFY2(shape.match(id).hasMatch(), qPrintable(id));
        seen.insert(id);
    }
    // A set drops duplicates, so 64 entries mean that no id came twice. With 32 random hex digits
    // a repeat by chance is out of the question in practice.
    QCOMPARE(seen.size(), 64);
    QVERIFY(shape.match(Service::windowId()).hasMatch());
    // Two calls must agree: requests sent at different times have to carry the same window id.
    QCOMPARE(Service::windowId(), Service::windowId());
}

// The text is compared byte for byte. A QJsonObject sorts its keys and would write password, role,
// username for the first row; the order given here must survive instead.
void TestCloudProtocol::jsonBodyKeepsOrderAndEscapes_data()
{
    QTest::addColumn<TextPairs>("pairs");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("order as given") << TextPairs{{u"username"_s, u"anna"_s},
                                                 {u"password"_s, u"p"_s},
                                                 {u"role"_s, u"user"_s}}
                                    << QByteArray(R"({"username":"anna","password":"p","role":"user"})");
    QTest::newRow("quotes and backslashes")
        << TextPairs{{u"password"_s, u"a\"b\\c"_s}} << QByteArray(R"({"password":"a\"b\\c"})");
    QTest::newRow("control characters")
        << TextPairs{{u"k"_s, u"\n\t"_s + QChar(1)}} << QByteArray(R"({"k":"\n\t\u0001"})");
    QTest::newRow("UTF-8 as it is") << TextPairs{{u"k"_s, u"ё\U0001F600"_s}}
                                    << QByteArray("{\"k\":\"\xD1\x91\xF0\x9F\x98\x80\"}");
    QTest::newRow("empty") << TextPairs{} << QByteArray("{}");
}

void TestCloudProtocol::jsonBodyKeepsOrderAndEscapes()
{
    QFETCH(TextPairs, pairs);
    QFETCH(QByteArray, expected);
    const QByteArray text = Service::jsonObjectText(pairs);
    QCOMPARE(text, expected);
    // The text is also parsed back with Qt's own parser, so a mistake made both in the code and in
    // the expected text would still show up.
    QJsonParseError error{};
    const QJsonObject parsed = QJsonDocument::fromJson(text, &error).object();
    QCOMPARE(error.error, QJsonParseError::NoError);
    // Reading the values back shows that the escapes mean the original characters. For the empty
    // list there is nothing to compare, and the parse check above is what counts.
    for (const auto &[key, value] : pairs)
        QCOMPARE(parsed.value(key).toString(), value);
}

// An answer must be a JSON object as a whole. The array and the number are valid JSON and are
// refused all the same.
void TestCloudProtocol::jsonOfAnAnswer_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("isObject");
    QTest::newRow("object") << QByteArray(R"({"ok":true})") << true;
    QTest::newRow("array") << QByteArray("[1,2]") << false;
    QTest::newRow("number") << QByteArray("5") << false;
    QTest::newRow("empty") << QByteArray() << false;
    QTest::newRow("HTML") << QByteArray("<html></html>") << false;
    // The byte FF does not occur in UTF-8, so the body is refused although its structure is that
    // of an object.
    QTest::newRow("not UTF-8") << QByteArray("{\"a\":\"\xFF\"}") << false;
    // A complete object at the start is not enough; text after it makes the body invalid.
    QTest::newRow("trailing rubbish") << QByteArray("{} x") << false;
}

void TestCloudProtocol::jsonOfAnAnswer()
{
    QFETCH(QByteArray, body);
    QFETCH(bool, isObject);
    Service::CloudAnswer answer;
    // A successful status, so that the failure can come only from the body.
    answer.status = 200;
    answer.body = body;
    if (isObject) {
        QCOMPARE(CloudClient::json(answer).value(u"ok").toBool(), true);
        return;
    }
    try {
        (void)CloudClient::json(answer);
        // Reached when nothing was thrown. QFAIL records the failure and returns; it is not an
        // exception that the handler below would catch.
        QFAIL("a body that is not a JSON object was accepted");
    } catch (const CloudException &e) {
        QCOMPARE(e.error(), u"server_error"_s);
        // The status is 0 and not the 200 of the answer: the request itself succeeded, and the
        // failure was found on this side.
        QCOMPARE(e.status(), 0);
        QCOMPARE(e.detail(), u"Not a JSON answer"_s);
    }
}

// Three objects in turn: one with all fields, one with the required fields alone, and one with a
// size too large for a double.
void TestCloudProtocol::fileFromJson()
{
    const auto object = QJsonDocument::fromJson(R"({"name":"a.xlsx","size":1234.9,
        "modified":"2026-03-05T14:07:00Z","hash":"ab12","updated_by":"anna","open_by":null})")
                            .object();
    const Service::CloudFile file = Service::CloudFile::fromJson(object);
    QCOMPARE(file.name, u"a.xlsx"_s);
    // A fraction is cut off, not rounded: 1234.9 gives 1234.
    QCOMPARE(file.size, 1234);
    // Compared in UTC, so the check does not depend on the time zone of the machine. The next line
    // checks that the value itself is kept in local time.
    QCOMPARE(file.modified.toUTC(), QDateTime(QDate(2026, 3, 5), QTime(14, 7), Qt::UTC));
    QCOMPARE(file.modified.timeSpec(), Qt::LocalTime);
    QCOMPARE(file.hash, u"ab12"_s);
    QCOMPARE(file.updatedBy, u"anna"_s);
    // A null in the JSON gives an empty text. The object below leaves the field out, with the same
    // result.
    QCOMPARE(file.openBy, QString());

    const auto bare =
        QJsonDocument::fromJson(R"({"name":"b","size":0,"modified":"2026-03-05","hash":""})").object();
    const Service::CloudFile minimal = Service::CloudFile::fromJson(bare);
    QCOMPARE(minimal.updatedBy, QString());
    QCOMPARE(minimal.openBy, QString());
    // A date without a time means midnight in local time.
    QCOMPARE(minimal.modified, QDateTime(QDate(2026, 3, 5), QTime(0, 0), Qt::LocalTime));

    // The size is 2 to the power of 53 plus 1, the first whole number that a double cannot hold.
    // Read through a double it would come out as 9007199254740992, so it has to be read as an
    // integer.
    const auto huge =
        QJsonDocument::fromJson(R"({"name":"b","size":9007199254740993,"modified":"2026-03-05","hash":""})")
            .object();
    QCOMPARE(Service::CloudFile::fromJson(huge).size, 9007199254740993LL);
}

// Every row leaves out or spoils one field and keeps the others valid, so that field alone can
// cause the refusal.
void TestCloudProtocol::fileFromJsonRejects_data()
{
    QTest::addColumn<QByteArray>("json");
    // The inside of a valid object without its braces, so that a row can add a field to it.
    const QByteArray good = R"("name":"a","size":1,"modified":"2026-03-05T14:07:00Z","hash":"h")";
    QTest::newRow("no size") << QByteArray(R"({"name":"a","modified":"2026-03-05","hash":"h"})");
    QTest::newRow("size as text") << QByteArray(
        R"({"name":"a","size":"1","modified":"2026-03-05","hash":"h"})");
    // A valid JSON number that does not fit into 64 bits; it must be refused and not converted.
    QTest::newRow("size far out of range")
        << QByteArray(R"({"name":"a","size":1e300,"modified":"2026-03-05","hash":"h"})");
    QTest::newRow("no name") << QByteArray(R"({"size":1,"modified":"2026-03-05","hash":"h"})");
    // For a required field null is as bad as missing, whereas open_by may be null.
    QTest::newRow("name null") << QByteArray(R"({"name":null,"size":1,"modified":"2026-03-05","hash":"h"})");
    QTest::newRow("no hash") << QByteArray(R"({"name":"a","size":1,"modified":"2026-03-05"})");
    QTest::newRow("no modified") << QByteArray(R"({"name":"a","size":1,"hash":"h"})");
    QTest::newRow("modified not a date")
        << QByteArray(R"({"name":"a","size":1,"modified":"yesterday","hash":"h"})");
    // An optional field may be missing or null, but a value of the wrong type is still an error.
    QTest::newRow("updated_by a number") << QByteArray("{" + good + R"(,"updated_by":5})");
}

void TestCloudProtocol::fileFromJsonRejects()
{
    QFETCH(QByteArray, json);
    const QJsonObject object = QJsonDocument::fromJson(json).object();
    // Guards the rows themselves. A typing mistake in the JSON would parse to an empty object,
    // which is refused too, and the row would pass for the wrong reason.
    QVERIFY(!object.isEmpty());
    QVERIFY_THROWS_EXCEPTION(Core::AnswerError, (void)Service::CloudFile::fromJson(object));
}

// A value with a zone is a fixed moment and is checked in UTC; one without a zone is taken as
// local time. Each valid row fills one of the two columns and leaves the other invalid.
void TestCloudProtocol::serviceDateTime_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QDateTime>("utc");   // for zoned values
    QTest::addColumn<QDateTime>("local"); // for values without a zone

    // An invalid date and time marks the column that a row does not use.
    const QDateTime none;
    // Takes a day of March 2026 and a time; the day is a parameter because one row crosses
    // midnight.
    const auto utc = [](int d, int h, int m, int s = 0, int ms = 0) {
        return QDateTime(QDate(2026, 3, d), QTime(h, m, s, ms), Qt::UTC);
    };
    const auto local = [](int h, int m, int s = 0, int ms = 0) {
        return QDateTime(QDate(2026, 3, 5), QTime(h, m, s, ms), Qt::LocalTime);
    };
    QTest::newRow("Z") << u"2026-03-05T14:07:00Z"_s << true << utc(5, 14, 7) << none;
    // Milliseconds are the finest unit kept: of .123456 the first three digits remain.
    QTest::newRow("Z with fraction") << u"2026-03-05T14:07:09.123456Z"_s << true << utc(5, 14, 7, 9, 123)
                                     << none;
    QTest::newRow("Z without seconds") << u"2026-03-05T14:07Z"_s << true << utc(5, 14, 7) << none;
    // The offset is subtracted to get UTC: 17:07 at +03:00 is 14:07.
    QTest::newRow("offset with colon") << u"2026-03-05T17:07:00+03:00"_s << true << utc(5, 14, 7) << none;
    // A negative offset is added: 09:37 plus 4:30 is 14:07.
    QTest::newRow("offset without colon") << u"2026-03-05T09:37:00-0430"_s << true << utc(5, 14, 7) << none;
    QTest::newRow("offset of hours") << u"2026-03-05T15:07:00+01"_s << true << utc(5, 14, 7) << none;
    // 23:30 plus two hours is 01:30 on the next day, so the date has to move as well.
    QTest::newRow("offset across midnight")
        << u"2026-03-05T23:30:00-02:00"_s << true << utc(6, 1, 30) << none;
    QTest::newRow("blank separator, local") << u"2026-03-05 14:07:00"_s << true << none << local(14, 7);
    // The digits are a fraction of a second, not a count of milliseconds: .5 is 500 ms.
    QTest::newRow("T separator, local") << u"2026-03-05T14:07:00.5"_s << true << none << local(14, 7, 0, 500);
    QTest::newRow("date only") << u"2026-03-05"_s << true << none << local(0, 0);

    QTest::newRow("empty") << QString() << false << none << none;
    QTest::newRow("no day") << u"2026-03"_s << false << none << none;
    QTest::newRow("month 13") << u"2026-13-05T14:07:00Z"_s << false << none << none;
    // The shape is right but the calendar has no such day, so a check of the pattern alone is not
    // enough.
    QTest::newRow("February 30") << u"2026-02-30"_s << false << none << none;
    QTest::newRow("hour 25") << u"2026-03-05T25:00:00Z"_s << false << none << none;
    QTest::newRow("offset of 30 hours") << u"2026-03-05T14:07:00+30:00"_s << false << none << none;
    QTest::newRow("other separator") << u"2026-03-05_14:07:00"_s << false << none << none;
    QTest::newRow("trailing text") << u"2026-03-05T14:07:00Z!"_s << false << none << none;
    // Full-width digits count as digits in Unicode. A test such as QChar::isDigit would let them
    // through; the parser must accept ASCII digits alone.
    QTest::newRow("other digits") << u"２０２６-03-05"_s << false << none << none;
}

void TestCloudProtocol::serviceDateTime()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(QDateTime, utc);
    QFETCH(QDateTime, local);
    const std::optional<QDateTime> parsed = Service::parseServiceDateTime(text);
    QCOMPARE(parsed.has_value(), valid);
    // There is no value to look at in an invalid row, so the test ends before the optional is
    // read.
    if (!valid)
        return;
    QCOMPARE(parsed->timeSpec(), Qt::LocalTime);
    // The valid column tells which kind of row this is. Comparing a zoned value in UTC keeps the
    // result independent of the machine's time zone.
    if (utc.isValid())
        QCOMPARE(parsed->toUTC(), utc);
    else
        QCOMPARE(*parsed, local);
}

void TestCloudProtocol::buildIdentity()
{
    // Both spellings of the number agree, and the version reads as people and the feed expect it.
    QVERIFY(Core::buildNumber > 0);
    QCOMPARE(Core::buildNumberText(), QString::number(Core::buildNumber));
    static const QRegularExpression version(u"^v\\d+(\\.\\d+){0,2}$"_s);
    QVERIFY2(version.match(Core::versionText()).hasMatch(), qPrintable(Core::versionText()));
}

// Covers the host that is compiled in and the environment variable that overrides it. The expected
// name has no scheme, the origin has one, and the API address is the origin with /api.php.
void TestCloudProtocol::webHost_data()
{
    const QString built = QStringLiteral(KORVANE_WEB_HOST);
    QTest::addColumn<QByteArray>("environment");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("origin");
    QTest::addColumn<QString>("apiUrl");
    // A null array stands for a variable that is not set. The next row sets it to blanks, which
    // must have the same effect.
    QTest::newRow("build value") << QByteArray() << built << u"https://"_s + built
                                 << u"https://"_s + built + u"/api.php"_s;
    QTest::newRow("blank environment")
        << QByteArray("  ") << built << u"https://"_s + built << u"https://"_s + built + u"/api.php"_s;
    QTest::newRow("other host") << QByteArray("demo.example") << u"demo.example"_s
                                << u"https://demo.example"_s << u"https://demo.example/api.php"_s;
    // The scheme and the port are kept for a local server, and the slash at the end is dropped.
    QTest::newRow("local server over http")
        << QByteArray("http://127.0.0.1:8080/") << u"127.0.0.1:8080"_s << u"http://127.0.0.1:8080"_s
        << u"http://127.0.0.1:8080/api.php"_s;
    QTest::newRow("explicit https") << QByteArray("https://h.example") << u"h.example"_s
                                    << u"https://h.example"_s << u"https://h.example/api.php"_s;
}

void TestCloudProtocol::webHost()
{
    QFETCH(QByteArray, environment);
    QFETCH(QString, name);
    QFETCH(QString, origin);
    QFETCH(QString, apiUrl);
    // Tests for null and not for empty, because an unset variable and one set to an empty text are
    // different cases.
    if (environment.isNull())
        qunsetenv("KORVANE_WEB_HOST");
    else
        qputenv("KORVANE_WEB_HOST", environment);
    // Runs when the function is left, also after a failed comparison, so a value set for one row
    // does not reach the next.
    const auto restore = qScopeGuard([] { qunsetenv("KORVANE_WEB_HOST"); });
    // The rows run in one process with different values, so the three functions have to follow the
    // variable as it changes; a host remembered from the first row would fail the later ones.
    QCOMPARE(Core::webHostName(), name);
    QCOMPARE(Core::webOrigin(), origin);
    QCOMPARE(Service::webApiUrl(), apiUrl);
}

QTEST_GUILESS_MAIN(TestCloudProtocol)
#include "tst_cloudprotocol.moc"
