// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
// Month files started from the month before.
#include "server/tests/fixture.h"
#include "xlsx/workbook.h"

#include <future>
#include <optional>
#include <string>
#include <vector>

using namespace servertest;
using nlohmann::json;

namespace {

using Value = std::optional<xlsx::CellValue>;

// Checks how the server makes a month's workbook out of a template and the files already stored.
// The tests build workbooks in memory from rows of optional values, upload them, post
// create_month_file and read the download back into the same kind of rows, so an empty cell is an
// empty optional on both sides. What is stored beforehand decides the outcome: the template for
// the category, the file of the month before and, for an akt, the Menu. The last two tests cover
// refused requests and several clients asking for the same file at once.
const xlsx::CellStyle kHeader{.bold = true, .bottom = xlsx::BorderLine::Medium};

// The blank Leftover as an administrator uploads it: a styled header and set widths.
std::string leftoverTemplate()
{
    xlsx::Workbook book = xlsx::Workbook::createNew();
    xlsx::Sheet &sheet = book.sheet(0);
    // There is no Price here, so a Price header in a created file can only have come from the
    // month before.
    const char *headers[] = {"Product", "Start", "End", "Bought"};
    for (std::uint32_t column = 0; column < 4; ++column) {
        sheet.setText(0, column, headers[column], kHeader);
        // The widths differ, 18, 19, 20 and 21, so a width that is lost or lands on the wrong
        // column shows in the test.
        sheet.setColumnWidth(column, 18 + column);
    }
    return book.save();
}

// Rows may differ in length: a short row simply leaves its remaining cells out.
std::string workbookOf(const std::vector<std::vector<Value>> &rows)
{
    xlsx::Workbook book = xlsx::Workbook::createNew();
    xlsx::Sheet &sheet = book.sheet(0);
    for (std::uint32_t row = 0; row < rows.size(); ++row) {
        for (std::uint32_t column = 0; column < rows[row].size(); ++column) {
            // An empty value is skipped, so {std::nullopt, number(9)} leaves column 0 unstored and
            // puts 9 in column 1.
            if (rows[row][column]) {
                sheet.store(row, column, rows[row][column]);
            }
        }
    }
    return book.save();
}

// Builds a std::string first, so the cell holds the alternative that textOf() looks for. The
// pointer must not be null.
Value text(const char *value)
{
    return xlsx::CellValue(std::string(value));
}

// The cell is written as a real even for a whole number such as 10; numberOf() evens out the type
// it reads back as.
Value number(double value)
{
    return xlsx::CellValue(value);
}

// Every stored value of the first sheet as it reads back, row by row.
std::vector<std::vector<Value>> valuesOf(const std::string &bytes, std::uint32_t columns)
{
    const xlsx::Workbook book = xlsx::Workbook::read(std::string_view(bytes));
    const xlsx::Sheet &sheet = book.sheet(0);
    // The row count comes from the sheet and includes the header, so tests can assert on
    // rows.size(). The width comes from the caller, and cells to the right of it are not looked
    // at.
    std::vector<std::vector<Value>> rows(sheet.rowCount(), std::vector<Value>(columns));
    for (std::uint32_t row = 0; row < sheet.rowCount(); ++row) {
        for (std::uint32_t column = 0; column < columns; ++column) {
            rows[row][column] = sheet.valueAt(row, column);
        }
    }
    return rows;
}

// Numbers may read back as integers or reals; compared as the calculation reads them.
std::optional<double> numberOf(const Value &value)
{
    // An empty cell stays distinct from a stored 0, which the comparisons of start stock and price
    // depend on.
    if (!value) {
        return std::nullopt;
    }
    if (const auto *real = std::get_if<double>(&*value)) {
        return *real;
    }
    if (const auto *whole = std::get_if<std::int64_t>(&*value)) {
        return static_cast<double>(*whole);
    }
    // A text or a formula has no number of its own here and gives the same result as an empty
    // cell.
    return std::nullopt;
}

// Gives "" both for an empty cell and for one that holds no text. Tests that need a cell to be
// empty therefore check the optional itself.
std::string textOf(const Value &value)
{
    return value && std::holds_alternative<std::string>(*value) ? std::get<std::string>(*value) : "";
}

// The name is the file to make and from is the month before it; both carry their extension.
Params monthFile(const std::string &category, const std::string &name, const std::string &from)
{
    return {{"category", category}, {"name", name}, {"from", from}};
}

// Adds nothing to the fixture and only gives these tests a suite name of their own.
class MonthFiles : public FreshServer
{
};

TEST_F(MonthFiles, aLeftoverStartsWithTheEndStockOfTheMonthBefore)
{
    ApiClient anna = addUser("anna");
    // The template is found by its category: ostatok.xlsx serves the category ostatok. Without it
    // the request ends in no_template, as refusals shows.
    ASSERT_EQ(admin->upload("templates", "ostatok.xlsx", leftoverTemplate()).status, 200);
    // What the calculation reads of December: a duplicate name stays a row of its own, a formula or
    // a text in the end column counts as 0, "12,5" as 12.5, a row without a name is not read.
    const std::string december = workbookOf({
        {text("Product"), text("Start"), text("End"), text("Bought"), text("Note"), text("Price")},
        {text("Flour"), number(10), number(4.5), number(20), text("sacks"), number(1.25)},
        {text("  Sugar "), number(3), xlsx::CellValue(xlsx::Formula{"B3-1"}), number(1)},
        {text("Flour"), number(1), number(2)},
        {std::nullopt, number(9), number(9)},
        {text("Salt"), number(1), text("about 3")},
        {text("Milk"), number(2), text("12,5"), std::nullopt, std::nullopt, number(0.9)},
    });
    ASSERT_EQ(anna.upload("ostatok", "Leftover 2026-12.xlsx", december).status, 200);

    const Reply reply = anna.post("create_month_file",
                                  monthFile("ostatok", "Leftover 2027-01.xlsx", "Leftover 2026-12.xlsx"));
    ASSERT_EQ(reply.status, 200) << reply.body;
    EXPECT_EQ(reply.json["file"]["name"], "Leftover 2027-01.xlsx");
    EXPECT_EQ(reply.json["file"]["updated_by"], "anna");
    const std::string january = anna.download("ostatok", "Leftover 2027-01.xlsx").body;
    // The hash in the answer has to describe the very bytes a later download hands out.
    EXPECT_EQ(reply.json["file"]["hash"], sha256(january));

    // One expected row of January; an empty price means that the cell must hold no number.
    struct Row
    {
        std::string name;
        double start;
        std::optional<double> price;
    };
    // The order is December's, and the name "  Sugar " arrives trimmed. Six rows under the header
    // become five because the nameless one is dropped.
    const std::vector<Row> expected{
        {"Flour", 4.5, 1.25}, {"Sugar", 0, {}}, {"Flour", 2, {}}, {"Salt", 0, {}}, {"Milk", 12.5, 0.9}};
    // Six columns take in the template's four and the places where December had Note (4) and Price
    // (5).
    const auto rows = valuesOf(january, 6);
    ASSERT_EQ(rows.size(), expected.size() + 1);
    EXPECT_EQ(textOf(rows[0][0]), "Product");
    EXPECT_EQ(textOf(rows[0][5]), "Price") << "the price column is carried over where it stood";
    EXPECT_FALSE(rows[0][4]) << "other columns are not";
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const auto &row = rows[i + 1];
        EXPECT_EQ(textOf(row[0]), expected[i].name) << i;
        // An empty optional does not equal 0, so Sugar and Salt need a stored 0 and not a blank
        // cell.
        EXPECT_EQ(numberOf(row[1]), expected[i].start) << expected[i].name;
        EXPECT_FALSE(row[2]) << expected[i].name << ": the end stock is still to be counted";
        EXPECT_FALSE(row[3]) << expected[i].name;
        EXPECT_FALSE(row[4]) << expected[i].name;
        // The second Flour has no price although the first has 1.25: a price belongs to its row
        // and is not looked up by name.
        EXPECT_EQ(numberOf(row[5]), expected[i].price) << expected[i].name;
    }
    // The template's header keeps its looks.
    const xlsx::Workbook book = xlsx::Workbook::read(std::string_view(january));
    for (std::uint32_t column = 0; column < 4; ++column) {
        EXPECT_TRUE(book.sheet(0).cellStyle(0, column).bold) << column;
        EXPECT_EQ(book.sheet(0).cellStyle(0, column).bottom, xlsx::BorderLine::Medium) << column;
        // The same sum as in leftoverTemplate(), so column 3 must still be 21 wide.
        EXPECT_EQ(book.sheet(0).columnWidth(column), 18.0 + column) << column;
    }
    // December is left as it was.
    EXPECT_EQ(anna.download("ostatok", "Leftover 2026-12.xlsx").body, december);
}

// An akt takes its rows from the Menu and not from the month before: "Old" with its 3 portions
// must not turn up in either created file.
TEST_F(MonthFiles, anAktGetsTheMenusItemsOnce)
{
    ASSERT_EQ(admin->upload("templates", "akt.xlsx", workbookOf({{text("Item"), text("Portions")}})).status,
              200);
    ASSERT_EQ(admin->upload("akt", "Akt 2026-12.xlsx", workbookOf({{text("Item")}, {text("Old"), number(3)}}))
                  .status,
              200);
    // This has to run before the Menu is uploaded. A missing Menu is no error and leaves just the
    // header row.
    const Reply withoutMenu =
        admin->post("create_month_file", monthFile("akt", "Akt 2027-01.xlsx", "Akt 2026-12.xlsx"));
    ASSERT_EQ(withoutMenu.status, 200) << withoutMenu.body;
    EXPECT_EQ(valuesOf(admin->download("akt", "Akt 2027-01.xlsx").body, 2).size(), 1u)
        << "without a Menu there is nothing to carry";

    // The second "pancake " differs from the first in case and a trailing space and still counts
    // as the same item. Tea stays although its amount is 0.
    ASSERT_EQ(admin
                  ->upload("menu", "menu.xlsx",
                           workbookOf({{text("Item"), text("Flour")},
                                       {text("Pancake"), number(0.1)},
                                       {std::nullopt, number(1)},
                                       {text("Tea"), number(0)},
                                       {text("pancake "), number(0.2)}}))
                  .status,
              200);
    // A new name is needed, since 2027-01 now exists and would be refused.
    const Reply reply =
        admin->post("create_month_file", monthFile("akt", "Akt 2027-02.xlsx", "Akt 2026-12.xlsx"));
    ASSERT_EQ(reply.status, 200) << reply.body;
    const auto rows = valuesOf(admin->download("akt", "Akt 2027-02.xlsx").body, 2);
    // The header, Pancake and Tea; the nameless row and the repeated item add nothing.
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(textOf(rows[0][0]), "Item");
    EXPECT_EQ(textOf(rows[1][0]), "Pancake");
    EXPECT_EQ(textOf(rows[2][0]), "Tea");
    EXPECT_FALSE(rows[1][1]);
    EXPECT_FALSE(rows[2][1]);
}

TEST_F(MonthFiles, refusals)
{
    // No template is uploaded in this test. The cases for a taken name and a missing month
    // therefore also fix which error wins: both are reported ahead of no_template.
    ASSERT_EQ(admin->upload("ostatok", "Leftover 2026-12.xlsx", workbookOf({{text("Product")}})).status, 200);
    ASSERT_EQ(admin->upload("ostatok", "Taken.xlsx", makeWorkbook("taken")).status, 200);
    struct Case
    {
        const char *what;
        Params params;
        int status;
        const char *error;
    };
    // Two cases share the status 404, so the error text is what tells them apart.
    const std::vector<Case> cases{
        {"no template", monthFile("ostatok", "Leftover 2027-01.xlsx", "Leftover 2026-12.xlsx"), 404,
         "no_template"},
        {"name taken", monthFile("ostatok", "Taken.xlsx", "Leftover 2026-12.xlsx"), 409, "exists"},
        {"no month before", monthFile("ostatok", "Leftover 2027-01.xlsx", "Leftover 2026-11.xlsx"), 404,
         "not_found"},
        {"not a month category", monthFile("reports", "R.xlsx", "Leftover 2026-12.xlsx"), 400,
         "bad_category"},
        {"bad name", monthFile("ostatok", "a/b.xlsx", "Leftover 2026-12.xlsx"), 400, "bad_name"},
    };
    // The cases run in order on one server. The first and third ask for the same new name, so a
    // file left behind by the first refusal would turn the third into exists.
    for (const Case &c : cases) {
        const Reply reply = admin->post("create_month_file", c.params);
        EXPECT_EQ(reply.status, c.status) << c.what << ": " << reply.body;
        EXPECT_EQ(reply.error, c.error) << c.what;
    }
    // Relies on makeWorkbook() giving the same bytes for the same argument.
    EXPECT_EQ(admin->download("ostatok", "Taken.xlsx").body, makeWorkbook("taken"));
}

TEST_F(MonthFiles, twoPressingAtOnceGetOneFile)
{
    ASSERT_EQ(admin->upload("templates", "ostatok.xlsx", leftoverTemplate()).status, 200);
    std::vector<std::vector<Value>> rows{{text("Product"), text("Start"), text("End")}};
    // A long source makes the work last longer, which gives the requests more chance to overlap.
    for (int i = 0; i < 2000; ++i) {
        rows.push_back({text(("Product " + std::to_string(i)).c_str()), number(i), number(i + 1)});
    }
    ASSERT_EQ(admin->upload("ostatok", "Leftover 2026-12.xlsx", workbookOf(rows)).status, 200);
    // Filled completely before a request starts: the tasks below keep references to its elements,
    // which a growing vector would move.
    std::vector<ApiClient> users;
    for (const char *name : {"anna", "carl", "dora", "emil"}) {
        users.push_back(addUser(name));
    }
    std::vector<std::future<Reply>> replies;
    for (ApiClient &user : users) {
        // The async policy gives each request a thread of its own. The default policy may put the
        // call off until get(), and the requests would then run one after another.
        replies.push_back(std::async(std::launch::async, [&user] {
            return user.post("create_month_file",
                             monthFile("ostatok", "Leftover 2027-01.xlsx", "Leftover 2026-12.xlsx"));
        }));
    }
    int created = 0;
    std::string createdHash;
    for (auto &future : replies) {
        const Reply reply = future.get();
        if (reply.status == 200) {
            ++created;
            createdHash = reply.json["file"]["hash"];
        } else {
            // Losing the race must look like an ordinary taken name, not like a server error.
            EXPECT_EQ(reply.error, "exists") << reply.body;
        }
    }
    EXPECT_EQ(created, 1);
    // The answers alone can't show a late overwrite, so the listing must hold the name once and
    // with the winner's hash.
    const Reply listed = admin->post("list", {{"category", "ostatok"}});
    int named = 0;
    for (const auto &file : listed.json["files"]) {
        if (file["name"] == "Leftover 2027-01.xlsx") {
            ++named;
            EXPECT_EQ(file["hash"], createdHash);
        }
    }
    EXPECT_EQ(named, 1);
}

} // namespace
