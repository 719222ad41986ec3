// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
// korvane-xlsx run as a user runs it.
#include "xlsx/sheetgrid.h"
#include "xlsx/tests/testpackage.h"
#include "xlsx/workbook.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>

namespace {

namespace fs = std::filesystem;

// Tests that drive the command-line tool as a separate process through the shell and judge it by
// its exit code and printed text. The shared runner starts the program named by the environment
// variable KORVANE_XLSX_TOOL, which must be set, and collects what it prints. The fixture gives
// each test a fresh scratch folder, where tests place workbooks they build or damage and where the
// tool writes its results. Tests then parse the printed JSON, or run the tool again on its own
// output to see what was stored.
struct ToolRun
{
    int exitCode = -1;
    std::string output;
};

// An exit code of -1 means that no pipe could be opened or that the shell did not end normally.
// The arguments go to the shell unquoted, so a caller quotes whatever holds spaces or special
// characters. With withErrors the error text is merged into output; otherwise it is dropped, so
// that it cannot spoil JSON that is parsed later.
ToolRun run(const std::string &arguments, bool withErrors = false)
{
    const std::string command = std::string(std::getenv("KORVANE_XLSX_TOOL")) + " " + arguments +
                                (withErrors ? " 2>&1" : " 2>/dev/null");
    ToolRun result;
    FILE *pipe = popen(command.c_str(), "r");
    if (!pipe)
        return result;
    char buffer[65536];
    // Reads to the end before pclose waits for the process; a large grid would otherwise fill the
    // pipe and block the tool.
    while (const std::size_t n = fread(buffer, 1, sizeof buffer, pipe))
        result.output.append(buffer, n);
    const int status = pclose(pipe);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// One shell word: the text in single quotes, each quote written as '\''.
std::string shellWord(const std::string &text)
{
    // A single-quoted word cannot hold a quote, so each one closes the word, adds an escaped quote
    // and opens it again: it's becomes 'it'\''s'. Spaces and = reach the tool unchanged.
    std::string out = "'";
    for (char c : text)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

const std::string kFixture = std::string(XLSX_TESTDATA) + "/openpyxl.xlsx";

class ToolTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The process id keeps test processes that run at the same time out of each other's
        // folder.
        m_dir = fs::temp_directory_path() / ("korvane-xlsxtool-" + std::to_string(::getpid()));
        fs::create_directories(m_dir);
    }
    void TearDown() override
    {
        // The error_code overload does not throw, so a failed clean-up does not fail the test.
        std::error_code ignored;
        fs::remove_all(m_dir, ignored);
    }
    std::string path(const std::string &name) const { return (m_dir / name).string(); }
    void write(const std::string &name, const std::string &bytes) const
    {
        // The temporary stream closes at the end of the statement, so the bytes are in the file
        // before the tool is run on it.
        std::ofstream(path(name), std::ios::binary) << bytes;
    }
    fs::path m_dir;
};

TEST_F(ToolTest, gridPrintsCellTexts)
{
    const ToolRun r = run("grid " + kFixture);
    ASSERT_EQ(r.exitCode, 0);
    const nlohmann::json rows = nlohmann::json::parse(r.output);
    // Stops here on a wrong count, because indexing a const JSON array past its end is undefined.
    ASSERT_EQ(rows.size(), 7u);
    EXPECT_EQ(rows[0][0], "Name");
    EXPECT_EQ(rows[1][1], "10");
    // The same cell, D2, is a full timestamp in the grid but the plain date 2025-03-01 in the
    // cells listing.
    EXPECT_EQ(rows[1][3], "2025-03-01T00:00:00.000Z");
    EXPECT_EQ(rows[1][6], std::string(xlsx::kFormulaPlaceholder));
    EXPECT_EQ(rows[6], nlohmann::json::array({"merged", "", "", "", "", "", ""}));
}

TEST_F(ToolTest, cellsListsEverySheet)
{
    const ToolRun r = run("cells " + kFixture);
    ASSERT_EQ(r.exitCode, 0);
    const nlohmann::json sheets = nlohmann::json::parse(r.output);
    ASSERT_EQ(sheets.size(), 2u);
    EXPECT_EQ(sheets[0]["name"], "Data");
    EXPECT_EQ(sheets[1]["name"], "Second");
    // Keyed by reference, so listing order does not matter. A cell that is not listed yields null,
    // which fails the comparison instead of crashing.
    std::map<std::string, nlohmann::json> byCell;
    for (const auto &c : sheets[0]["cells"])
        byCell[c["cell"]] = c;
    EXPECT_EQ(byCell["B2"]["kind"], "integer");
    EXPECT_EQ(byCell["C2"]["kind"], "real");
    EXPECT_EQ(byCell["D2"]["kind"], "date");
    EXPECT_EQ(byCell["D2"]["value"], "2025-03-01");
    EXPECT_EQ(byCell["E2"]["value"], "14:30:00");
    EXPECT_EQ(byCell["D3"]["kind"], "datetime");
    EXPECT_EQ(byCell["G2"]["kind"], "formula");
    EXPECT_EQ(byCell["G2"]["value"], "B2*C2");
    EXPECT_EQ(byCell["F3"]["value"], true);
    EXPECT_EQ(byCell["G1"]["kind"], "empty");
}

TEST_F(ToolTest, roundtripWritesEverySheetAnew)
{
    const ToolRun r = run("roundtrip " + kFixture + " " + path("out.xlsx"));
    ASSERT_EQ(r.exitCode, 0);
    // Compares the listings, not the files, whose bytes may differ for equal content.
    EXPECT_EQ(run("cells " + path("out.xlsx")).output, run("cells " + kFixture).output);
}

TEST_F(ToolTest, errorsGoToStandardError)
{
    write("bad.xlsx", "not a workbook");
    const ToolRun bad = run("grid " + path("bad.xlsx"), true);
    EXPECT_EQ(bad.exitCode, 1);
    EXPECT_EQ(bad.output, "korvane-xlsx: Excel format unsupported. Only .xlsx files are supported\n");
    EXPECT_EQ(run("grid " + path("missing.xlsx"), true).exitCode, 1);
    EXPECT_EQ(run("frobnicate x", true).exitCode, 1);
    EXPECT_EQ(run("", true).exitCode, 1);
}

// What `set` stores for typed texts, on a chosen sheet, and that nothing else changes.
TEST_F(ToolTest, setStoresTypedTextsAndKeepsTheRest)
{
    struct Case
    {
        const char *cell;
        const char *typed;
        nlohmann::json kind, value;
    };
    // A decimal comma makes a real; 007 stays text while -07 becomes the integer -7; a formula
    // loses its outer spaces and its equals sign; blanks alone leave a listed cell without a
    // value. A9 lies below the fixture's seven rows, so that case adds a cell.
    const Case cases[] = {
        {"B2", "1,5", "real", 1.5},
        {"A9", "007", "text", "007"},
        {"C3", " =A1+B1 ", "formula", "A1+B1"},
        {"D2", "it's", "text", "it's"},
        {"E2", "   ", "empty", nullptr},
        {"B3", "-07", "integer", -7},
    };
    const nlohmann::json before = nlohmann::json::parse(run("cells " + kFixture).output);
    std::string in = kFixture;
    for (const Case &c : cases) {
        const ToolRun r = run("set " + shellWord(in) + " " + path("out.xlsx") + " " + c.cell + " " +
                                  shellWord(c.typed) + " --sheet Data",
                              true);
        ASSERT_EQ(r.exitCode, 0) << r.output;
        ASSERT_TRUE(r.output.empty()) << r.output;
        in = path("in.xlsx");
        // Each result becomes the next input, so the last file must hold all the edits, and the
        // fixture is only read.
        fs::copy_file(path("out.xlsx"), in, fs::copy_options::overwrite_existing);
    }
    const nlohmann::json after = nlohmann::json::parse(run("cells " + in).output);
    EXPECT_EQ(after[1], before[1]) << "the other sheet changed";
    std::map<std::string, nlohmann::json> was, is;
    for (const auto &c : before[0]["cells"])
        was[c["cell"]] = c;
    for (const auto &c : after[0]["cells"])
        is[c["cell"]] = c;
    for (const Case &c : cases) {
        EXPECT_EQ(is[c.cell]["kind"], c.kind) << c.cell;
        EXPECT_EQ(is[c.cell]["value"], c.value) << c.cell;
        // Edited cells leave both maps; the final comparison then catches any other cell that
        // changed, vanished or appeared.
        was.erase(c.cell);
        is.erase(c.cell);
    }
    EXPECT_EQ(is, was);
}

TEST_F(ToolTest, setRefusesWithAMessage)
{
    struct Case
    {
        const char *arguments;
        const char *message;
    };
    // Rows count from 1, so B0 is none. XFE is column 24*676 + 6*26 + 5 = 16385, one past the
    // last, XFD. A null message expects the usage text, here for three and five positional
    // arguments where four are needed.
    const Case cases[] = {
        {"set IN OUT B0 x", "korvane-xlsx: not a cell reference: B0\n"},
        {"set IN OUT XFE1 x", "korvane-xlsx: not a cell reference: XFE1\n"},
        {"set IN OUT A1 x --sheet Nope", "korvane-xlsx: the workbook has no sheet named Nope\n"},
        {"set IN OUT A1", nullptr},
        {"set IN OUT A1 x y", nullptr},
    };
    for (const Case &c : cases) {
        std::string arguments = c.arguments;
        arguments.replace(arguments.find("IN"), 2, kFixture);
        // Replaced after IN, so the fixture's path must not itself contain OUT.
        arguments.replace(arguments.find("OUT"), 3, path("out.xlsx"));
        const ToolRun r = run(arguments, true);
        EXPECT_EQ(r.exitCode, 1) << c.arguments;
        if (c.message)
            EXPECT_EQ(r.output, c.message);
        else
            EXPECT_EQ(r.output.rfind("korvane-xlsx: usage:", 0), 0u) << r.output;
        EXPECT_FALSE(fs::exists(path("out.xlsx"))) << c.arguments;
    }
    // A damaged workbook written over by `set` stays as it was.
    write("bad.xlsx", "not a workbook");
    const ToolRun bad = run("set " + path("bad.xlsx") + " " + path("bad.xlsx") + " A1 1", true);
    EXPECT_EQ(bad.exitCode, 1);
    EXPECT_EQ(bad.output, "korvane-xlsx: Excel format unsupported. Only .xlsx files are supported\n");
    std::ifstream kept(path("bad.xlsx"));
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "not a workbook");
}

TEST_F(ToolTest, hugeGridIsRefused)
{
    xlsx::Workbook book = xlsx::Workbook::createNew();
    book.sheet(0).setText(0, 0, "a");
    // Zero-based, this is XFD1048576. The grid would have 1048576 * 16384 = 17179869184 positions,
    // while two stored cells allow 5000000 + 64 * 2 = 5000128.
    book.sheet(0).setText(1048575, 16383, "z");
    write("far.xlsx", book.save());
    const ToolRun r = run("grid " + path("far.xlsx"), true);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.output.find("1048576 rows and 16384 columns but only 2 stored cells"), std::string::npos)
        << r.output;
    EXPECT_EQ(run("cells " + path("far.xlsx")).exitCode, 0); // two cells: fine
}

// A full-height sheet prints: the limit follows the stored cells, not the positions alone.
TEST_F(ToolTest, millionRowSheetPrints)
{
    constexpr int Rows = 1048576;
    xlsx::test::Book book;
    book.sharedStrings = {"<t>name \"1\"</t>"};
    book.sheetData.reserve(std::size_t(Rows) * 40);
    for (int r = 1; r <= Rows; ++r) {
        const std::string n = std::to_string(r);
        // Columns A to F give 6291456 positions, above the floor of 5000000, so the sheet prints
        // only because its 2097152 stored cells raise the limit.
        book.sheetData += "<row r=\"" + n + "\"><c r=\"A" + n + "\" t=\"s\"><v>0</v></c><c r=\"F" + n +
                          "\"><v>" + n + "</v></c></row>";
    }
    write("tall.xlsx", xlsx::test::bookBytes(book));
    const ToolRun r = run("grid " + path("tall.xlsx"));
    ASSERT_EQ(r.exitCode, 0);
    // One line break precedes each row, and two more come with the closing bracket.
    EXPECT_EQ(std::count(r.output.begin(), r.output.end(), '\n'), Rows + 2);
    const std::string first = "[\n[\"name \\\"1\\\"\",\"\",\"\",\"\",\"\",\"1\"],\n";
    EXPECT_EQ(r.output.substr(0, first.size()), first);
    const std::string last = "[\"name \\\"1\\\"\",\"\",\"\",\"\",\"\",\"1048576\"]\n]\n";
    EXPECT_EQ(r.output.substr(r.output.size() - last.size()), last);
}

// Empty rows, gaps and texts that need escapes print as the JSON of the whole grid does.
TEST_F(ToolTest, gridFillsGapsAndEscapes)
{
    xlsx::test::Book book;
    book.sharedStrings = {"<t>tab\there</t>", "<t xml:space=\"preserve\">line\nbreak\u0001</t>"};
    // Rows 1 and 3 are not stored at all, and A2 and C2 are gaps before and between stored cells.
    book.sheetData = "<row r=\"2\"><c r=\"B2\" t=\"s\"><v>0</v></c><c r=\"D2\" t=\"s\"><v>1</v></c></row>"
                     "<row r=\"4\"><c r=\"A4\"><v>1e20</v></c></row>";
    write("gaps.xlsx", xlsx::test::bookBytes(book));
    const ToolRun r = run("grid " + path("gaps.xlsx"));
    ASSERT_EQ(r.exitCode, 0);
    const nlohmann::json expected = {{"", "", "", ""},
                                     {"", "tab\there", "", "line\nbreak\u0001"},
                                     {"", "", "", ""},
                                     {"100000000000000000000.0", "", "", ""}};
    EXPECT_EQ(nlohmann::json::parse(r.output), expected);
}

} // namespace
