// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
// Bad and hostile input: always one clear xlsx::Error, never a crash, a hang or runaway memory.
#include "xlsx/error.h"
#include "xlsx/sheetgrid.h"
#include "xlsx/tests/testpackage.h"
#include "xlsx/workbook.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>

namespace {

using namespace xlsx;

// Feeds broken packages to readFirstSheet, checkWorkbook and Workbook::read and pins the Error
// that comes back: its kind, its failure, its text and the place it names. The helpers named
// with... start from a small valid test package and spoil one thing, so a refusal can be put down
// to that thing. One parameterised test runs the table of HostileCase entries and asks the same
// answer of all three readers. The tests after it build their own input for what a table entry
// cannot express: large parts, a budget, a hook, and damage at many offsets.
const char *const kNotZip = "Excel format unsupported. Only .xlsx files are supported";
const char *const kCorrupted = "Corrupted Excel file.";

// The text goes into the sheet as it stands, so a case may pass XML that is not well formed;
// mismatchedTags relies on that. The other parts keep their defaults, among them the string table
// that a cell of type s points into.
std::string withSheetData(const std::string &sheetData)
{
    test::Book book;
    book.sheetData = sheetData;
    return test::bookBytes(book);
}

// Replaces the part called name, or adds it if the package has none by that name. level goes to
// the packer: the zip bombs ask for 9 to pack tightly, endlessText for 1 to stay under the ratio
// limit.
std::string withPart(const std::string &name, const std::string &content, int level = 0)
{
    test::Parts parts = test::bookParts(test::Book{});
    parts[name] = content;
    return test::zipParts(parts, level);
}

// The parts that refer to the removed one are left alone, so the readers follow a reference to
// something that is not there.
std::string withoutPart(const std::string &name)
{
    test::Parts parts = test::bookParts(test::Book{});
    parts.erase(name);
    return test::zipParts(parts);
}

// The archive with one field of the local header of a part changed, its central directory entry
// left as it was. at: offset within the local header.
std::string withLocalHeaderChanged(const std::string &part, std::size_t at, const std::string &bytes)
{
    // In a zip the fixed fields of a local header take 30 bytes and the part name follows them.
    // The cases use offset 8 for the packing method, 22 for the unpacked size and 30 + 19 for one
    // character of the name.
    std::string zip = withSheetData("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>");
    for (std::size_t h = zip.find("PK\x03\x04"); h != std::string::npos; h = zip.find("PK\x03\x04", h + 4)) {
        // The name check also passes over a signature that turns up by chance inside packed data.
        // It compares part.size() bytes only, so a longer name with the same start would match as
        // well.
        if (zip.compare(h + 30, part.size(), part) == 0) {
            zip.replace(h + at, bytes.size(), bytes);
            return zip;
        }
    }
    // Reached when no header carries the name. Empty bytes are refused as NotZip, so a case that
    // expects HeadersDisagree then fails instead of passing by accident.
    return {};
}

// A workbook whose first listed sheet names relationship `firstId`; the second sheet holds data.
std::string withTwoSheets(const std::string &firstId)
{
    test::Parts parts = test::bookParts(test::Book{});
    const std::string main = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
    const std::string rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
    // February keeps the working relationship rId1 whatever firstId is. A reader that skipped the
    // broken first sheet would therefore find a sheet with the value 2 and succeed; the cases ask
    // for an error that names March instead.
    parts["xl/workbook.xml"] =
        "<workbook xmlns=\"" + main + "\" xmlns:r=\"" + rel +
        "\"><sheets><sheet name=\"March\" sheetId=\"1\" r:id=\"" + firstId +
        "\"/><sheet name=\"February\" sheetId=\"2\" r:id=\"rId1\"/></sheets></workbook>";
    parts["xl/worksheets/sheet1.xml"] =
        "<worksheet xmlns=\"" + main +
        "\"><sheetData><row r=\"1\"><c r=\"A1\"><v>2</v></c></row></sheetData></worksheet>";
    return test::zipParts(parts);
}

const std::string kSheetHead =
    "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>";
const std::string kSheetTail = "</sheetData></worksheet>";

// One broken input and the answer expected from the readers. The input is made by a function, so a
// case of 64 MB costs memory and time when its own test runs and not when the table is set up.
struct HostileCase
{
    const char *name;
    // Finer than kind: BadXml, MissingPart and HeadersDisagree all arrive as ErrorKind::Corrupted,
    // so kind alone would let a case pass for the wrong reason.
    Failure failure;
    std::function<std::string()> bytes;
    ErrorKind kind;
    // With nullptr the message need only begin with kCorrupted, which is what the Limit cases ask
    // for.
    const char *what;  // exact, or nullptr
    const char *where; // a part of where(), or nullptr
};

// gtest finds this operator when it prints a parameter. Without it a failure would show the raw
// bytes of the struct instead of the name of the case.
std::ostream &operator<<(std::ostream &out, const HostileCase &c)
{
    return out << c.name;
}

class HostileTest : public ::testing::TestWithParam<HostileCase>
{
};

// The input is built once and given to the readers in turn. The checks are EXPECT and not ASSERT,
// so one run reports every reader that answers differently, each message starting with the
// reader's name.
TEST_P(HostileTest, refusedCleanly)
{
    const HostileCase &c = GetParam();
    const std::string bytes = c.bytes();
    const std::vector<std::pair<const char *, std::function<void()>>> readers = {
        {"readFirstSheet", [&] { (void)readFirstSheet(bytes); }},
        {"checkWorkbook", [&] { checkWorkbook(bytes); }},
        {"Workbook::read", [&] { (void)Workbook::read(bytes); }},
    };
    for (const auto &[reader, read] : readers) {
        // Only Error is caught. An exception of another type leaves the loop and fails the test,
        // which is how a stray std::bad_alloc or std::out_of_range would show up.
        try {
            read();
            ADD_FAILURE() << reader << " accepted it";
        } catch (const Error &e) {
            EXPECT_EQ(e.kind(), c.kind) << reader << ": " << e.what() << " / " << e.where();
            EXPECT_EQ(e.failure(), c.failure) << reader << ": " << e.where();
            if (c.what) {
                EXPECT_STREQ(e.what(), c.what) << reader;
            } else {
                // rfind with position 0 can match at the start only, so the result 0 means that
                // the message begins with kCorrupted.
                EXPECT_EQ(std::string(e.what()).rfind(kCorrupted, 0), 0u) << reader << ": " << e.what();
            }
            if (c.where) {
                EXPECT_NE(e.where().find(c.where), std::string::npos) << reader << ": " << e.where();
            }
        }
    }
}

// The XML is well formed, so its depth is the one thing left to refuse. At depth 100000 the tags
// take 700000 bytes, 3 for each opening and 4 for each closing one.
std::string nested(std::size_t depth)
{
    std::string open, close;
    for (std::size_t i = 0; i < depth; ++i) {
        open += "<x>";
        close += "</x>";
    }
    return kSheetHead + "<row r=\"1\"><c r=\"A1\"><is>" + open + close + "</is></c></row>" + kSheetTail;
}

// Each name becomes part of a test name, so it must be unique and hold only letters, digits or
// underscores. The UTF-8 cases differ in what is wrong: C3 28 has no continuation byte, C0 AF
// spells a slash in two bytes instead of one, ED A0 80 is the surrogate U+D800, and E2 82 lacks
// its third byte. The limit cases step just past the edge: XFE is the column after XFD, and row
// 1048577 the one after the last.
INSTANTIATE_TEST_SUITE_P(
    Inputs, HostileTest,
    ::testing::Values(
        HostileCase{"plainText", Failure::NotZip, [] { return std::string("just some text, no archive"); }, ErrorKind::NotZip,
                    kNotZip, nullptr},
        HostileCase{"emptyBytes", Failure::NotZip, [] { return std::string(); }, ErrorKind::NotZip, kNotZip, nullptr},
        HostileCase{
            "oldExcelFile", Failure::NotZip,
            [] { return std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + std::string(600, '\0'); },
            ErrorKind::NotZip, kNotZip, nullptr},
        HostileCase{"zipSignatureOnly", Failure::DamagedArchive,
                    [] { return std::string("PK\x03\x04") + std::string(100, 'z'); }, ErrorKind::Corrupted,
                    kCorrupted, nullptr},
        HostileCase{"truncatedArchive", Failure::DamagedArchive,
                    [] {
                        // Half an archive still begins with a zip signature but has lost the end
                        // record, which stands last in a zip. That makes it a damaged archive and
                        // not a foreign format.
                        const std::string whole = withSheetData("<row><c><v>1</v></c></row>");
                        return whole.substr(0, whole.size() / 2);
                    },
                    ErrorKind::Corrupted, kCorrupted, nullptr},
        HostileCase{"archiveWithoutWorkbook", Failure::MissingPart,
                    [] {
                        // The zip itself is sound, so the refusal has to come from the search for
                        // the workbook part.
                        return test::zipParts({{"readme.txt", "hello"}});
                    },
                    ErrorKind::Corrupted, kCorrupted, "workbook part"},
        HostileCase{"workbookWithoutSheets", Failure::NoWorksheet,
                    [] {
                        // The sheets element is present but empty. The XML is good, so the failure
                        // is NoWorksheet and not BadXml.
                        return withPart("xl/workbook.xml",
                                        "<workbook xmlns=\"http://schemas.openxmlformats.org/"
                                        "spreadsheetml/2006/main\"><sheets/></workbook>");
                    },
                    ErrorKind::Corrupted, kCorrupted, "no worksheet"},
        HostileCase{"missingSheetPart", Failure::MissingPart, [] { return withoutPart("xl/worksheets/sheet1.xml"); },
                    ErrorKind::Corrupted, kCorrupted, "missing"},
        HostileCase{"firstSheetWithoutRelationship", Failure::MissingPart, [] { return withTwoSheets("rId9"); },
                    ErrorKind::Corrupted, kCorrupted, "\"March\" is missing"},
        HostileCase{"firstSheetWithEmptyRelationshipId", Failure::MissingPart, [] { return withTwoSheets(""); },
                    ErrorKind::Corrupted, kCorrupted, "\"March\" is missing"},
        HostileCase{"localNameDiffersFromDirectory", Failure::HeadersDisagree,
                    [] { return withLocalHeaderChanged("xl/worksheets/sheet1.xml", 30 + 19, "9"); },
                    ErrorKind::Corrupted, kCorrupted, "disagree"},
        HostileCase{"localSizeDiffersFromDirectory", Failure::HeadersDisagree,
                    [] {
                        // The value 1 in four little-endian bytes. The length is given because the
                        // literal holds zero bytes, at the first of which a plain conversion to
                        // std::string would stop.
                        return withLocalHeaderChanged("xl/worksheets/sheet1.xml", 22,
                                                      std::string("\x01\0\0\0", 4));
                    },
                    ErrorKind::Corrupted, kCorrupted, "disagree"},
        HostileCase{"localMethodDiffersFromDirectory", Failure::HeadersDisagree,
                    [] { return withLocalHeaderChanged("xl/workbook.xml", 8, std::string("\0\0", 2)); },
                    ErrorKind::Corrupted, kCorrupted, "disagree"},
        HostileCase{"missingStringsPart", Failure::MissingPart, [] { return withoutPart("xl/sharedStrings.xml"); },
                    ErrorKind::Corrupted, kCorrupted, "missing"},
        HostileCase{"partTwiceInTheArchive", Failure::PartTwice,
                    [] {
                        // The two names differ in case, so both stay in the collection and both
                        // are written to the archive.
                        test::Parts parts = test::bookParts(test::Book{});
                        // Part names are compared without regard to case.
                        parts["xl/worksheets/SHEET1.xml"] = kSheetHead + kSheetTail;
                        return test::zipParts(parts);
                    },
                    ErrorKind::Corrupted, kCorrupted, "twice"},
        HostileCase{"documentType", Failure::BadXml,
                    [] {
                        // The entity is declared but not used: the document type alone is reason
                        // enough to refuse the part.
                        return withPart("xl/worksheets/sheet1.xml",
                                        "<?xml version=\"1.0\"?><!DOCTYPE worksheet [<!ENTITY a \"b\">]>" +
                                            kSheetHead + kSheetTail);
                    },
                    ErrorKind::Corrupted, kCorrupted, "document type"},
        HostileCase{"billionLaughs", Failure::BadXml,
                    [] {
                        // Nine levels of entities, each naming the level before it twice. The
                        // error must speak of the document type, not of the reference in the
                        // string item further on, so the part is turned away before any reference
                        // counts.
                        std::string dtd = "<?xml version=\"1.0\"?><!DOCTYPE lolz [<!ENTITY lol \"lol\">";
                        for (int i = 1; i < 10; ++i)
                            dtd += "<!ENTITY lol" + std::to_string(i) + " \"&lol" + std::to_string(i - 1) +
                                   ";&lol" + std::to_string(i - 1) + ";\">";
                        return withPart("xl/sharedStrings.xml", dtd + "]><sst><si><t>&lol9;</t></si></sst>");
                    },
                    ErrorKind::Corrupted, kCorrupted, "document type"},
        HostileCase{"unknownEntity", Failure::BadXml,
                    [] { return withSheetData("<row><c t=\"inlineStr\"><is><t>&ext;</t></is></c></row>"); },
                    ErrorKind::Corrupted, kCorrupted, "unknown entity"},
        HostileCase{"sharedStringOutOfRange", Failure::MissingSharedString,
                    [] { return withSheetData("<row><c r=\"B3\" t=\"s\"><v>7</v></c></row>"); },
                    ErrorKind::Corrupted, kCorrupted, "B3: shared-string index 7 out of range"},
        HostileCase{
            "invalidUtf8", Failure::BadXml,
            [] { return withSheetData("<row><c t=\"inlineStr\"><is><t>\xC3\x28</t></is></c></row>"); },
            ErrorKind::Corrupted, kCorrupted, "UTF-8"},
        HostileCase{
            "overlongUtf8", Failure::BadXml,
            [] { return withSheetData("<row><c t=\"inlineStr\"><is><t>\xC0\xAF</t></is></c></row>"); },
            ErrorKind::Corrupted, kCorrupted, "UTF-8"},
        HostileCase{
            "surrogateUtf8", Failure::BadXml,
            [] { return withSheetData("<row><c t=\"inlineStr\"><is><t>\xED\xA0\x80</t></is></c></row>"); },
            ErrorKind::Corrupted, kCorrupted, "UTF-8"},
        HostileCase{"utf8CutAtEnd", Failure::BadXml,
                    [] { return withPart("xl/worksheets/sheet1.xml", kSheetHead + kSheetTail + "\xE2\x82"); },
                    ErrorKind::Corrupted, kCorrupted, "UTF-8"},
        HostileCase{"characterReferenceToNothing", Failure::BadXml,
                    [] { return withSheetData("<row><c t=\"inlineStr\"><is><t>&#0;</t></is></c></row>"); },
                    ErrorKind::Corrupted, kCorrupted, "character reference"},
        HostileCase{"unclosedElements", Failure::BadXml,
                    [] { return withPart("xl/worksheets/sheet1.xml", kSheetHead + "<row>"); },
                    ErrorKind::Corrupted, kCorrupted, "before its elements are closed"},
        HostileCase{"mismatchedTags", Failure::BadXml, [] { return withSheetData("<row><c></row></c>"); },
                    ErrorKind::Corrupted, kCorrupted, "does not match"},
        HostileCase{"emptyPart", Failure::BadXml, [] { return withPart("xl/worksheets/sheet1.xml", ""); },
                    ErrorKind::Corrupted, kCorrupted, "no XML element"},
        HostileCase{"notAWorksheet", Failure::WrongPart,
                    [] { return withPart("xl/worksheets/sheet1.xml", "<html><body/></html>"); },
                    ErrorKind::Corrupted, kCorrupted, "no worksheet element"},
        HostileCase{"malformedNumber", Failure::BadCell,
                    [] { return withSheetData("<row><c r=\"A1\"><v>12abc</v></c></row>"); },
                    ErrorKind::Corrupted, kCorrupted, "A1: a malformed number"},
        HostileCase{"malformedReference", Failure::BadCell, [] { return withSheetData("<row><c r=\"1A\"><v>1</v></c></row>"); },
                    ErrorKind::Corrupted, kCorrupted, "malformed reference"},
        HostileCase{"unknownCellType", Failure::BadCell, [] { return withSheetData("<row><c t=\"x\"><v>1</v></c></row>"); },
                    ErrorKind::Corrupted, kCorrupted, "unknown type"},
        HostileCase{"deepNesting", Failure::NestedTooDeep, [] { return withPart("xl/worksheets/sheet1.xml", nested(100000)); },
                    ErrorKind::Limit, nullptr, "nest"},
        HostileCase{"columnPastXfd", Failure::CellOutsideSheet, [] { return withSheetData("<row><c r=\"XFE1\"><v>1</v></c></row>"); },
                    ErrorKind::Limit, nullptr, "XFE1"},
        HostileCase{"rowPastLimit", Failure::CellOutsideSheet,
                    [] { return withSheetData("<row r=\"1\"><c r=\"A1048577\"><v>1</v></c></row>"); },
                    ErrorKind::Limit, nullptr, "A1048577"},
        HostileCase{"rowNumberPastLimit", Failure::CellOutsideSheet,
                    [] { return withSheetData("<row r=\"99999999\"><c><v>1</v></c></row>"); },
                    ErrorKind::Limit, nullptr, "row"},
        HostileCase{"cellsWithoutReferencePastXfd", Failure::CellOutsideSheet,
                    [] {
                        // Cells without a reference take the next column. The loop runs from 0 to
                        // 16384 inclusive and writes 16385 cells, one more than the 16384 columns
                        // from A to XFD.
                        std::string row = "<row>";
                        for (int i = 0; i <= 16384; ++i)
                            row += "<c/>";
                        return withSheetData(row + "</row>");
                    },
                    ErrorKind::Limit, nullptr, "after column XFD"},
        HostileCase{"zipBomb", Failure::PackedTooTightly,
                    [] {
                        // Small elements instead of one long text, so that the limit on text
                        // length is not what stops it. Each round adds 32 bytes, and 2097152
                        // rounds make 64 MB.
                        std::string filler;
                        filler.reserve(64u << 20);
                        while (filler.size() < (64u << 20))
                            filler += "<x/><x/><x/><x/><x/><x/><x/><x/>";
                        // At level 9 such repetition packs to a tiny fraction of its size, which
                        // is what the ratio limit looks for.
                        return withPart("xl/worksheets/sheet1.xml", kSheetHead + filler + kSheetTail, 9);
                    },
                    ErrorKind::Limit, nullptr, "times its packed size"},
        HostileCase{"endlessText", Failure::TextTooLong,
                    [] {
                        // Packed loosely: tightly packed, the spaces would be refused as a bomb first.
                        return withPart("xl/worksheets/sheet1.xml",
                                        kSheetHead + std::string(20u << 20, ' ') + kSheetTail, 1);
                    },
                    ErrorKind::Limit, nullptr, "longer than"},
        HostileCase{"tooManyAttributes", Failure::TooManyAttributes,
                    [] {
                        // The names a0 to a1999 are all different. A repeated attribute would
                        // break the rules of XML and could be refused for that reason instead of
                        // the count.
                        std::string c = "<c";
                        for (int i = 0; i < 2000; ++i)
                            c += " a" + std::to_string(i) + "=\"1\"";
                        return withSheetData("<row>" + c + "/></row>");
                    },
                    ErrorKind::Limit, nullptr, "attributes"}),
    [](const ::testing::TestParamInfo<HostileCase> &p) { return std::string(p.param.name); });

// Large parts are unpacked on a second thread; their failures must still arrive as xlsx::Error.
TEST(Hostile, failuresInLargePartsArrive)
{
    std::string rows;
    // An xorshift generator with a fixed start gives the same bytes on every run. Its state must
    // not be zero, or it would stay zero. The scattered values keep the sheet from packing small,
    // which the size check below needs.
    std::uint64_t x = 88172645463325252ull;
    for (int r = 1; r <= 250000; ++r) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        rows += "<row r=\"" + std::to_string(r) + "\"><c r=\"A" + std::to_string(r) + "\"><v>" +
                std::to_string(x % 1000003) + "</v></c></row>";
    }
    const std::string good = withSheetData(rows);
    ASSERT_GT(good.size(), 1100u << 10); // large enough to be unpacked ahead
    EXPECT_EQ(readFirstSheet(good).rowCount(), 250000u);

    // The bad reference stands in the last row, after 250000 good ones, so the failure comes when
    // nearly all of the sheet has been unpacked.
    const std::string badTail = withSheetData(rows + "<row><c r=\"1A\"/></row>");
    // An exception that leaves a std::thread uncaught ends the whole program, so arriving here as
    // Error shows that it was carried over to the caller.
    EXPECT_THROW((void)readFirstSheet(badTail), Error);
    EXPECT_THROW((void)Workbook::read(badTail), Error);

    // Damage the packed bytes in the middle of the sheet: the unpacking itself fails.
    std::string damaged = good;
    // Far enough in to land in the packed data of the sheet, which makes up nearly all of the
    // archive. The size asserted above, more than 1126400 bytes, leaves room for the offset of
    // 600000 and the 64 bytes changed.
    const std::size_t at = damaged.find("xl/worksheets/sheet1.xml") + 600000;
    // XOR with a value other than zero changes every byte it touches, whatever stood there.
    for (std::size_t i = at; i < at + 64; ++i)
        damaged[i] = static_cast<char>(damaged[i] ^ 0xA5);
    try {
        (void)readFirstSheet(damaged);
        ADD_FAILURE() << "damaged data accepted";
    } catch (const Error &e) {
        // Damaged deflate data may still unpack to some bytes, which then fail as what they are.
        EXPECT_TRUE(e.kind() == ErrorKind::Corrupted || e.kind() == ErrorKind::Limit) << e.what();
    }
}

// A zip bomb that claims a small size is stopped where it unpacks past its claim.
TEST(Hostile, zipBombLyingAboutItsSize)
{
    std::string filler;
    while (filler.size() < (64u << 20))
        filler += "<x/><x/><x/><x/><x/><x/><x/><x/>";
    std::string bytes = withPart("xl/worksheets/sheet1.xml", kSheetHead + filler + kSheetTail, 9);
    // Claim 4 kB in the central directory entry of the sheet (uncompressed size at offset 24).
    const std::string name = "xl/worksheets/sheet1.xml";
    // Entries of the central directory start with this signature and have 46 bytes of fixed fields
    // before the name. They stand apart from the local headers, which the loop does not touch.
    for (std::size_t at = bytes.find("PK\x01\x02"); at != std::string::npos;
         at = bytes.find("PK\x01\x02", at + 4)) {
        if (bytes.compare(at + 46, name.size(), name) == 0) {
            // 4096 is 0x1000, written low byte first as 00 10 00 00.
            const std::uint32_t claimed = 4096;
            for (int k = 0; k < 4; ++k)
                bytes[at + 24 + k] = static_cast<char>((claimed >> (8 * k)) & 0xFF);
        }
    }
    try {
        (void)readFirstSheet(bytes);
        ADD_FAILURE() << "accepted";
    } catch (const Error &e) {
        // Either kind will do. The local header was not changed, so the two sizes may be found to
        // disagree, which is Corrupted, or a limit may stop the unpacking.
        EXPECT_TRUE(e.kind() == ErrorKind::Corrupted || e.kind() == ErrorKind::Limit) << e.what();
    }
}

// A large string table is read beside the sheet; its indexes are checked once both are read.
TEST(Hostile, largeStringTableIndexOutOfRange)
{
    test::Book book;
    // The same generator as above: varied digits make a table that stays large when packed.
    std::uint64_t x = 88172645463325252ull;
    for (int i = 0; i < 60000; ++i) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        book.sharedStrings.push_back("<t>" + std::to_string(x) + "</t>");
    }
    // 59999 is the last valid index of 60000 texts, and 7 is one whose text is compared below.
    book.sheetData =
        "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>59999</v></c><c r=\"B1\" t=\"s\"><v>7</v></c></row>";
    const SheetGrid grid = readFirstSheet(test::bookBytes(book));
    // Strips the tags from the stored entry: 3 characters in front and 4 behind, 7 in all. From
    // the 10 characters of <t>123</t> it takes 3, starting at position 3.
    EXPECT_EQ(cellText(grid.cell(0, 1)), book.sharedStrings[7].substr(3, book.sharedStrings[7].size() - 7));
    // 60000 is the first index past the end. The error must still name the cell C2, although the
    // index can be judged only when the size of the table is known.
    book.sheetData += "<row r=\"2\"><c r=\"C2\" t=\"s\"><v>60000</v></c></row>";
    try {
        (void)readFirstSheet(test::bookBytes(book));
        ADD_FAILURE() << "index out of range accepted";
    } catch (const Error &e) {
        EXPECT_EQ(e.kind(), ErrorKind::Corrupted);
        EXPECT_EQ(e.where(), "C2: shared-string index 60000 out of range");
    }
}

// The upload check keeps the string table and the cell formats within a budget; the texts and
// their index both count.
TEST(Hostile, checkKeepsWhatItReadsWithinItsBudget)
{
    test::Book book;
    for (int i = 0; i < 1000; ++i) {
        book.sharedStrings.push_back("<t>" + std::string(1000, static_cast<char>('a' + i % 26)) + "</t>");
    }
    book.sheetData = "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>999</v></c></row>";
    const std::string bytes = test::bookBytes(book);
    // With a std::string_view of 16 bytes this is 1000 * 1016 = 1016000. The texts alone would be
    // 1000000, so a budget of one byte less than needed is refused only if the index is counted
    // too.
    const std::uint64_t needed = 1000 * (1000 + sizeof(std::string_view));
    // The small style part of the test workbook takes its share of the budget first.
    EXPECT_NO_THROW(checkWorkbook(bytes, needed + (64u << 10)));
    try {
        checkWorkbook(bytes, needed - 1);
        ADD_FAILURE() << "a table past the budget was accepted";
    } catch (const Error &e) {
        EXPECT_EQ(e.kind(), ErrorKind::Limit);
        EXPECT_NE(std::string(e.what()).find("shared strings"), std::string::npos) << e.what();
    }
    test::Book empty = book;
    // No text at all remains, so the budget has to be used up by the index: 1000 entries of 16
    // bytes need 16000, and 15999 are offered.
    empty.sharedStrings.assign(1000, "");
    EXPECT_THROW(checkWorkbook(test::bookBytes(empty), 1000 * sizeof(std::string_view) - 1), Error)
        << "empty texts still cost their index";

    test::Book formats;
    // Spread over 20000 formats, 8 MB allows about 419 bytes for each and 1 MB about 52. The test
    // holds as long as the cost of one format lies between the two.
    for (int i = 0; i < 20000; ++i) {
        formats.cellXfs += "<xf numFmtId=\"0\"/>";
    }
    const std::string formatBytes = test::bookBytes(formats);
    EXPECT_NO_THROW(checkWorkbook(formatBytes, 8u << 20));
    try {
        checkWorkbook(formatBytes, 1u << 20);
        ADD_FAILURE() << "cell formats past the budget were accepted";
    } catch (const Error &e) {
        EXPECT_EQ(e.kind(), ErrorKind::Limit);
        EXPECT_NE(std::string(e.what()).find("styles"), std::string::npos) << e.what();
    }
}

// The check's hook runs on the calling thread, also for a sheet large enough to be read on several
// threads otherwise, and what it throws ends the check.
TEST(Hostile, checkCallsItsHookOnTheCallingThreadAndStopsWhereItThrows)
{
    test::Book book;
    // The seed wraps around at 32 bits, which is well defined for unsigned numbers. The values
    // vary so that the packed file stays above the 1 MB asserted below.
    std::uint32_t seed = 1;
    for (int r = 1; book.sheetData.size() < (std::size_t{8} << 20); ++r) {
        const std::string row = std::to_string(r);
        book.sheetData += "<row r=\"" + row + "\">";
        for (const char *column : {"A", "B", "C", "D"}) {
            seed = seed * 1103515245u + 12345u;
            book.sheetData += std::string("<c r=\"") + column + row + "\"><v>" +
                              std::to_string(seed % 1000003) + "</v></c>";
        }
        book.sheetData += "</row>";
    }
    const std::string bytes = test::bookBytes(book);
    ASSERT_GE(bytes.size(), std::size_t{1} << 20) << "the sheet must be large enough to be read in pieces";
    const auto caller = std::this_thread::get_id();
    // Plain counters are enough while the hook keeps to the calling thread; a call from elsewhere
    // would be counted by comparing thread ids.
    int calls = 0;
    int elsewhere = 0;
    checkWorkbook(bytes, ReadLimits::kUnbudgeted, [&] {
        ++calls;
        elsewhere += std::this_thread::get_id() == caller ? 0 : 1;
    });
    // More than eight calls for 8 MB of sheet data: the hook has to run again and again during the
    // check, not just at its start or end.
    EXPECT_GT(calls, 8);
    EXPECT_EQ(elsewhere, 0);

    // Not related to Error, so EXPECT_THROW also shows that the check passes the hook's exception
    // on unchanged.
    struct Enough
    {
    };
    int before = 0;
    EXPECT_THROW(checkWorkbook(bytes, ReadLimits::kUnbudgeted,
                               [&] {
                                   if (++before == 3) {
                                       throw Enough{};
                                   }
                               }),
                 Enough);
    // The third call threw, and a count of exactly 3 shows that the hook was not called again
    // afterwards.
    EXPECT_EQ(before, 3);
}

// Nothing is asserted about the result, because a changed byte may or may not matter. The test
// passes if each call returns or throws Error; another exception would fail it, and a crash would
// end the run.
TEST(Hostile, everyCutOfAWorkbookIsRefusedOrRead)
{
    // Every prefix and a byte flip at every place: each must read or throw xlsx::Error, nothing else.
    const std::string whole =
        withSheetData("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\"><v>2.5</v></c></row>");
    // The offsets are 0, 7, 14 and so on. At 0 the cut is empty, and the flip turns the leading P,
    // 0x50, into 0x0A, so both begin without a zip signature.
    for (std::size_t n = 0; n < whole.size(); n += 7) {
        std::string cut = whole.substr(0, n);
        std::string flipped = whole;
        flipped[n] = static_cast<char>(flipped[n] ^ 0x5A);
        for (const std::string *bytes : {&cut, &flipped}) {
            try {
                (void)readFirstSheet(*bytes);
            } catch (const Error &) {
            }
            try {
                // A book that reads in spite of the damage is saved as well, and saving is held to
                // the same rule.
                Workbook book = Workbook::read(*bytes);
                (void)book.save();
            } catch (const Error &) {
            }
        }
    }
}

} // namespace
