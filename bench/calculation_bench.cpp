// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
// The whole korvane-calc run on a large month (Menu 3,000 items x 400 products, Akt 200,000 rows,
// Leftover 50,000 rows) against the floor of inflating and scanning the same workbooks' sheet XML,
// measured in the same run, and how the run grows with the Akt's rows.
//
// bench_calculation [repetitions [folder]]   (the workbooks stay in `folder` when one is given)
#include "app/calculation/datacheck.h"
#include "app/calculation/readers.h"
#include "app/calculation/report.h"
#include "app/calculation/sales.h"
#include "app/core/apptexts.h"
#include "xlsx/sheetgrid.h"

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <xlsxwriter.h>
#include <zip.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

// Writes synthetic workbooks from fixed random seeds, then times korvane-calc on them as a child
// process. main() first alternates the floor and the whole run for each kind of Menu, then runs
// without and with prices, then times the single steps through the library in this process, and
// last repeats the run over growing Akts. The variables menu and leftover choose the files for the
// next run, so their order of assignment matters. Times are reported as medians over the
// repetitions. A failed step ends the program with 1, while a missed goal only changes the printed
// text.
extern char **environ;

namespace {

constexpr int MenuItems = 3000;
constexpr int MenuProducts = 400;
// An upper limit: products drawn twice for one item count once.
constexpr int ProductsPerItem = 8;
constexpr int AktRows = 200'000;
constexpr int LeftoverRows = 50'000;

using Clock = std::chrono::steady_clock;

// Takes a copy because it sorts. An even count gives the mean of the middle two, so 1, 2, 4, 10
// gives 3. The list must not be empty.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Results of the work leave through what the function captured, so only the time is returned. The
// steady clock is not affected by changes of the system time.
double seconds(const std::function<void()> &work)
{
    const auto start = Clock::now();
    work();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Used for the Menu's header and for the first Leftover rows alike, so that the names match
// exactly. Index 0 becomes number 1.
std::string productName(int i)
{
    return "Продукт " + std::to_string(i + 1);
}
std::string itemName(int i)
{
    return "Блюдо " + std::to_string(i + 1);
}

// Takes the result of workbook_close, which is when libxlsxwriter assembles and writes the file.
void check(lxw_error error)
{
    if (error != LXW_NO_ERROR) {
        std::fprintf(stderr, "xlsxwriter: %s\n", lxw_strerror(error));
        std::exit(1);
    }
}

// Workbooks as a spreadsheet program writes them: shared strings, numbers as numbers. With
// styledRows, every tenth Menu row also carries styled empty cells across the whole width, as a
// row formatted by hand does.
void writeMenu(const std::string &path, bool styledRows)
{
    // The fixed seed gives the plain and the styled Menu the same items and amounts, since styling
    // draws no random numbers. Their times differ only by the styled cells.
    std::mt19937 random(1);
    lxw_workbook *wb = workbook_new(path.c_str());
    lxw_worksheet *ws = workbook_add_worksheet(wb, nullptr);
    lxw_format *shaded = workbook_add_format(wb);
    format_set_bg_color(shaded, 0xFFF2CC);
    worksheet_write_string(ws, 0, 0, "Меню", nullptr);
    for (int p = 0; p < MenuProducts; ++p)
        worksheet_write_string(ws, 0, lxw_col_t(p + 1), productName(p).c_str(), nullptr);
    std::uniform_int_distribution<int> product(0, MenuProducts - 1);
    std::uniform_int_distribution<int> grams(5, 400);
    for (int i = 0; i < MenuItems; ++i) {
        const auto row = lxw_row_t(i + 1);
        worksheet_write_string(ws, row, 0, itemName(i).c_str(), nullptr);
        std::vector<int> used;
        for (int k = 0; k < ProductsPerItem; ++k)
            used.push_back(product(random));
        // Sorted for two reasons: unique() removes only neighbouring duplicates, and the loop
        // below needs ascending columns. Draws of 7, 3, 7, 12 leave 3, 7, 12.
        std::sort(used.begin(), used.end());
        used.erase(std::unique(used.begin(), used.end()), used.end());
        const bool styled = styledRows && i % 10 == 0;
        // Walks the columns with one cursor into used. With 3, 7, 12 the cursor waits at 3 until p
        // is 3, then waits for 7. Column 0 holds the item's name, hence p + 1.
        for (int p = 0, next = 0; p < MenuProducts; ++p) {
            if (next < int(used.size()) && used[std::size_t(next)] == p) {
                worksheet_write_number(ws, row, lxw_col_t(p + 1), grams(random) / 1000.0,
                                       styled ? shaded : nullptr);
                ++next;
            } else if (styled) {
                worksheet_write_blank(ws, row, lxw_col_t(p + 1), shaded);
            }
        }
    }
    check(workbook_close(wb));
}

// Names repeat heavily: 200,000 rows over 3,031 possible names are about 66 rows for each, so the
// calculation has much to add up.
void writeAkt(const std::string &path, int rows)
{
    std::mt19937 random(2);
    lxw_workbook *wb = workbook_new(path.c_str());
    lxw_worksheet *ws = workbook_add_worksheet(wb, nullptr);
    worksheet_write_string(ws, 0, 0, "Наименование", nullptr);
    worksheet_write_string(ws, 0, 1, "Количество", nullptr);
    // One item in a hundred is not in the Menu.
    std::uniform_int_distribution<int> item(0, MenuItems * 101 / 100);
    std::uniform_int_distribution<int> portions(1, 40);
    for (int r = 1; r <= rows; ++r) {
        const int i = item(random);
        // The distribution includes its upper end, 3,030, so the 31 values from 3,000 to 3,030
        // make names the Menu lacks, out of 3,031.
        const std::string name = i < MenuItems ? itemName(i) : "Новинка " + std::to_string(i);
        worksheet_write_string(ws, lxw_row_t(r), 0, name.c_str(), nullptr);
        worksheet_write_number(ws, lxw_row_t(r), 1, portions(random), nullptr);
    }
    check(workbook_close(wb));
}

// With prices, a fifth column "Цена" holds a price for nine rows in ten.
void writeLeftover(const std::string &path, bool withPrices = false)
{
    std::mt19937 random(3);
    // Prices have a generator of their own. Drawing them from the first would shift the amounts,
    // and the files with and without prices would differ in more than the price column.
    std::mt19937 prices(4);
    lxw_workbook *wb = workbook_new(path.c_str());
    lxw_worksheet *ws = workbook_add_worksheet(wb, nullptr);
    const char *header[] = {"Продукт", "Начало", "Конец", "Куплено", "Цена"};
    for (int c = 0; c < (withPrices ? 5 : 4); ++c)
        worksheet_write_string(ws, 0, lxw_col_t(c), header[c], nullptr);
    std::uniform_int_distribution<int> cents(10, 500'000);
    std::uniform_int_distribution<int> amount(0, 100'000);
    for (int r = 1; r <= LeftoverRows; ++r) {
        // The Menu's products first, then the rest of the stock list.
        const std::string name = r <= MenuProducts ? productName(r - 1) : "Товар " + std::to_string(r);
        worksheet_write_string(ws, lxw_row_t(r), 0, name.c_str(), nullptr);
        for (int c = 1; c < 4; ++c)
            worksheet_write_number(ws, lxw_row_t(r), lxw_col_t(c), amount(random) / 100.0, nullptr);
        // Rows 10, 20, 30 and so on keep an empty price cell, 5,000 of the 50,000.
        if (withPrices && r % 10 != 0)
            worksheet_write_number(ws, lxw_row_t(r), 4, cents(prices) / 100.0, nullptr);
    }
    check(workbook_close(wb));
}

QByteArray readAll(const std::string &path)
{
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", path.c_str());
        std::exit(1);
    }
    return file.readAll();
}

// The least any reader must do: read the file, inflate the sheet and shared-string XML, and look
// at every byte once.
std::size_t inflateAndScan(const std::string &path)
{
    const QByteArray bytes = readAll(path);
    zip_error_t error;
    zip_error_init(&error);
    // The 0 before the error argument leaves the buffer with the caller: libzip reads from bytes
    // directly, so bytes must live until the archive is closed.
    zip_source_t *source = zip_source_buffer_create(bytes.constData(), zip_uint64_t(bytes.size()), 0, &error);
    zip_t *archive = zip_open_from_source(source, ZIP_RDONLY, &error);
    if (!archive) {
        std::fprintf(stderr, "cannot open %s as ZIP\n", path.c_str());
        std::exit(1);
    }
    std::size_t tags = 0;
    std::vector<char> buffer(1 << 20);
    for (const char *part : {"xl/worksheets/sheet1.xml", "xl/sharedStrings.xml"}) {
        zip_file_t *file = zip_fopen(archive, part, 0);
        // A part the workbook does not have is passed over and adds no tags.
        if (!file)
            continue;
        zip_int64_t n = 0;
        while ((n = zip_fread(file, buffer.data(), buffer.size())) > 0) {
            const char *p = buffer.data();
            const char *end = p + n;
            // Counts each '<', so an element with a closing tag counts twice. A single byte cannot
            // be split between two buffers, so chunk borders need no care. At the end of the
            // buffer the length is 0 and memchr returns null.
            while ((p = static_cast<const char *>(std::memchr(p, '<', std::size_t(end - p)))) != nullptr) {
                ++tags;
                ++p;
            }
        }
        zip_fclose(file);
    }
    zip_close(archive);
    return tags;
}

// Starts the program and waits for its end, so a time taken around this call includes process
// start and the writing of the report.
void runCalc(const std::vector<std::string> &args)
{
    std::vector<char *> argv;
    std::string program = KORVANE_CALC;
    argv.push_back(program.data());
    // argv needs writable strings, and args is const. The pointers are taken only after the copies
    // are complete, and the copies must stay in place until the spawn.
    std::vector<std::string> copies = args;
    for (std::string &a : copies)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Only standard output is discarded; the child's error messages still reach the terminal.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) {
        std::fprintf(stderr, "cannot start korvane-calc\n");
        std::exit(1);
    }
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    waitpid(pid, &status, 0);
    // A child killed by a signal has no exit code, so that case is tested first.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "korvane-calc failed\n");
        std::exit(1);
    }
}

} // namespace

int main(int argc, char **argv)
{
    // At least one repetition, also for 0 or text that is no number, because median() needs a
    // value.
    const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    QTemporaryDir dir;
    const std::string folder = (argc > 2 ? std::string(argv[2]) : dir.path().toStdString()) + "/";
    const std::string plainMenu = folder + "menu.xlsx";
    const std::string styledMenu = folder + "menu-styled.xlsx";
    const std::string plainLeftover = folder + "leftover.xlsx";
    const std::string pricedLeftover = folder + "leftover-priced.xlsx";
    std::string leftover = plainLeftover;
    const std::string report = folder + "report.xlsx";
    writeMenu(plainMenu, false);
    writeMenu(styledMenu, true);
    writeLeftover(plainLeftover);
    writeLeftover(pricedLeftover, true);
    // Each size is twice the one before, which the growth table's "x2 rows" relies on. AktRows
    // must stay in the list, because the main measurements read the file written for it here.
    const std::vector<int> aktSizes{25'000, 50'000, 100'000, AktRows, 400'000};
    for (int rows : aktSizes)
        writeAkt(folder + "akt-" + std::to_string(rows) + ".xlsx", rows);
    const std::string akt = folder + "akt-" + std::to_string(AktRows) + ".xlsx";
    std::string menu = plainMenu;
    // Captures menu and leftover by reference, so each call uses the files chosen at that moment.
    auto calcArgs = [&](const std::string &aktPath) {
        return std::vector<std::string>{"--akt",  aktPath, "--leftover", leftover,
                                        "--menu", menu,    "--out",      report};
    };

    for (const std::string &menuPath : {plainMenu, styledMenu}) {
        menu = menuPath;
        // Floor and whole run alternate, so both see the same machine load.
        std::vector<double> floorTimes;
        std::vector<double> runTimes;
        std::size_t tags = 0;
        for (int i = 0; i < repetitions; ++i) {
            floorTimes.push_back(seconds(
                [&] { tags = inflateAndScan(akt) + inflateAndScan(leftover) + inflateAndScan(menu); }));
            runTimes.push_back(seconds([&] { runCalc(calcArgs(akt)); }));
        }
        const double floor = median(floorTimes);
        const double run = median(runTimes);
        std::printf("Menu %d x %d (sparse%s), Akt %d rows, Leftover %d rows; %d repetitions, medians\n",
                    MenuItems, MenuProducts, menu == styledMenu ? ", every tenth row styled across" : "",
                    AktRows, LeftoverRows, repetitions);
        std::printf("  inflate and scan the sheet XML (%zu tags)   %8.3f s\n", tags, floor);
        std::printf("  korvane-calc, whole process                 %8.3f s\n", run);
        // With a floor of 0.5 s, a run of 1.8 s is 3.6 x and meets the goal; one of 2.1 s is 4.2 x
        // and does not.
        std::printf("  ratio to the floor                          %8.2f x (goal: at most 4 x: %s)\n",
                    run / floor, run <= 4 * floor ? "met" : "NOT MET");
    }
    {
        // What prices cost: the same month with a price column, runs alternating.
        menu = plainMenu;
        std::vector<double> without;
        std::vector<double> with;
        for (int i = 0; i < repetitions; ++i) {
            leftover = plainLeftover;
            without.push_back(seconds([&] { runCalc(calcArgs(akt)); }));
            leftover = pricedLeftover;
            with.push_back(seconds([&] { runCalc(calcArgs(akt)); }));
        }
        // Back to the plain file, which the floor, the step times and the growth runs below
        // expect.
        leftover = plainLeftover;
        std::printf("Prices: the same run with a price column in the Leftover (medians)\n");
        std::printf("  without prices   %8.3f s\n", median(without));
        std::printf("  with prices      %8.3f s\n", median(with));
        std::printf("  ratio            %8.3f x (goal: at most 1.10 x)\n", median(with) / median(without));
    }
    // Measured anew for the plain Menu, as the floors above belong to the loop over both Menus.
    // The readFirstSheet line is compared with this one.
    const double floor = [&] {
        std::vector<double> times;
        for (int i = 0; i < repetitions; ++i)
            times.push_back(seconds(
                [&] { (void)(inflateAndScan(akt) + inflateAndScan(leftover) + inflateAndScan(menu)); }));
        return median(times);
    }();

    // Where the time goes, in this process.
    const QByteArray aktBytes = readAll(akt);
    const QByteArray leftoverBytes = readAll(leftover);
    const QByteArray menuBytes = readAll(menu);
    const QByteArray pricedBytes = readAll(pricedLeftover);
    std::vector<double> tAkt, tLeftover, tMenu, tCalc, tReport, tCheck, tGrids, tPricedLeftover,
        tPricedReport;
    for (int i = 0; i < repetitions; ++i) {
        Calculation::AktQuantities a;
        QList<Calculation::ReportRow> l;
        Calculation::Menu m;
        QList<Calculation::ReportRow> rows;
        QStringList missing;
        // Parses the three sheets without interpreting them, which shows how much of the readers'
        // time is the workbook layer's.
        tGrids.push_back(seconds([&] {
            for (const QByteArray *bytes : {&aktBytes, &leftoverBytes, &menuBytes})
                (void)xlsx::readFirstSheet(Calculation::bytesView(*bytes));
        }));
        // The order of the steps matters: the calculation needs a, l and m, and the reports need
        // its rows and missing.
        tAkt.push_back(seconds([&] { a = Calculation::readAkt(Calculation::bytesView(aktBytes)); }));
        tLeftover.push_back(
            seconds([&] { l = Calculation::readOstatok(Calculation::bytesView(leftoverBytes)); }));
        tMenu.push_back(seconds([&] { m = Calculation::readMenu(Calculation::bytesView(menuBytes)); }));
        tCalc.push_back(seconds([&] {
            missing = Calculation::findNotInMenu(a, m);
            rows = Calculation::buildReport(l, Calculation::calculateSold(a, m));
        }));
        tReport.push_back(
            seconds([&] { (void)Calculation::makeReport(rows, missing, a, Core::englishTexts()); }));
        QList<Calculation::ReportRow> priced;
        tPricedLeftover.push_back(
            seconds([&] { priced = Calculation::readLeftover(Calculation::bytesView(pricedBytes)).rows; }));
        // Outside the timers: it only prepares the rows for the priced report.
        priced = Calculation::buildReport(priced, Calculation::calculateSold(a, m));
        tPricedReport.push_back(seconds([&] {
            (void)Calculation::makeReport(priced, missing, a, Core::englishTexts(),
                                          Calculation::Prices::Present);
        }));
        tCheck.push_back(seconds([&] {
            // New in each repetition, so findings do not pile up from one to the next. Collecting
            // them is part of the measured time.
            Calculation::DataCheck check;
            (void)Calculation::readAkt(Calculation::bytesView(aktBytes), &check);
            (void)Calculation::readOstatok(Calculation::bytesView(leftoverBytes), &check);
            (void)Calculation::readMenu(Calculation::bytesView(menuBytes), &check);
            (void)check.findings(missing);
        }));
    }
    const double readAll3 = median(tAkt) + median(tLeftover) + median(tMenu);
    std::printf("  in process: readAkt %.3f s, readOstatok %.3f s, readMenu %.3f s\n", median(tAkt),
                median(tLeftover), median(tMenu));
    std::printf(
        "  in process: of the readers, the workbook layer's readFirstSheet %.3f s (%.2f x the floor)\n",
        median(tGrids), median(tGrids) / floor);
    std::printf("  in process: calculation %.3f s, makeReport %.3f s\n", median(tCalc), median(tReport));
    std::printf("  in process, with prices: readLeftover %.3f s, makeReport %.3f s\n",
                median(tPricedLeftover), median(tPricedReport));
    std::printf("  in process: the three readers with the data check %.3f s (%.2f x without)\n",
                median(tCheck), median(tCheck) / readAll3);

    std::printf("Growth with the Akt's rows (whole korvane-calc run, medians)\n");
    // 0 marks the first size, which has nothing to be compared with.
    double previous = 0;
    std::vector<double> growth;
    for (int rows : aktSizes) {
        std::vector<double> times;
        for (int i = 0; i < repetitions; ++i)
            times.push_back(
                seconds([&] { runCalc(calcArgs(folder + "akt-" + std::to_string(rows) + ".xlsx")); }));
        const double t = median(times);
        growth.push_back(t);
        std::printf("  %7d rows  %8.3f s", rows, t);
        if (previous > 0)
            std::printf("  (x%.2f for x2 rows)", t / previous);
        std::printf("\n");
        previous = t;
    }
    // The slope between the smallest and the largest Akt. With 0.5 s at 25,000 rows and 2.0 s at
    // 400,000, it is 1.5 s / 375,000 = 4 us a row, and 0.5 s - 0.1 s = 0.4 s remains for the rest.
    const double perRow = (growth.back() - growth.front()) / double(aktSizes.back() - aktSizes.front());
    std::printf("  each further Akt row: %.2f us; the rest of the run: %.3f s\n", perRow * 1e6,
                growth.front() - perRow * aktSizes.front());
    return 0;
}
