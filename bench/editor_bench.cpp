// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
// The sheet editor on large workbooks, measured side by side in one run (medians):
//  - from the workbook's bytes to the first painted grid, for a 200,000-row Akt, a 3,000 x 400 Menu
//    and a 1,000,000 x 6 sheet, against inflating and scanning the sheet XML (goals: 0.3 s for the
//    first two, within 2.5x the floor for the third);
//  - a keystroke in a cell of the 1M-row sheet against one in a 10-row sheet (goal: the same, well
//    under 1 ms), and painting a full screen of cells (goal: under 8 ms);
//  - the peak memory of the editable 1M x 6 workbook, read and then saved, in a child process
//    (goals: 250 MB held, 300 MB while it saves);
//  - the resident memory after the first and the ninth reload of it (goal: no growth);
//  - korvane-xlsx set on the 1M x 6 workbook against the floor (goal: within 4x), its peak memory
//    (goal: 200 MB) and against libxlsxwriter writing the same content (goal: no slower).
// Each goal line of the workbook layer ends in "met" or "NOT MET".
// Usage: bench_editor [--quick]   (--quick leaves out the 1M-row sheet)
#include "app/editor/sheetgrid.h"
#include "app/editor/sheetmodel.h"
#include "app/editor/sheetsession.h"
#include "xlsx/workbook.h"

#include <QApplication>
#include <QCoro/QCoroTask>
#include <QImage>
#include <QKeyEvent>
#include <QPainter>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <xlsxwriter.h>
#include <zip.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

extern char **environ;

namespace {

using Clock = std::chrono::steady_clock;

double seconds(const std::function<void()> &work)
{
    const auto start = Clock::now();
    work();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double medianOf(int runs, const std::function<void()> &work)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i)
        times.push_back(seconds(work));
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// Of the file's exact size, as the editor holds the bytes it downloaded (a string grown by
// appending would hold half as much again).
std::string readFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::string bytes(static_cast<std::size_t>(std::filesystem::file_size(path)), '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return bytes;
}

// The least any reader does: inflate the sheet's XML and look at every byte once.
std::size_t inflateAndScan(const std::string &bytes)
{
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t *source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    zip_t *archive = zip_open_from_source(source, ZIP_RDONLY, &error);
    std::size_t tags = 0;
    if (zip_file_t *file = archive ? zip_fopen(archive, "xl/worksheets/sheet1.xml", 0) : nullptr) {
        std::vector<char> block(1 << 18);
        zip_int64_t n = 0;
        while ((n = zip_fread(file, block.data(), block.size())) > 0) {
            for (const char *p = block.data(), *end = p + n;
                 (p = static_cast<const char *>(std::memchr(p, '<', std::size_t(end - p)))); ++p)
                ++tags;
        }
        zip_fclose(file);
    }
    if (archive)
        zip_discard(archive);
    zip_error_fini(&error);
    return tags;
}

enum class Shape
{
    Akt,
    Menu,
    Mixed,
};

// Written by libxlsxwriter in its constant-memory mode, as another producer would write it.
void writeWithLibxlsxwriter(Shape shape, std::size_t rows, const std::string &path)
{
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;
    lxw_workbook *book = workbook_new_opt(path.c_str(), &options);
    lxw_worksheet *sheet = workbook_add_worksheet(book, nullptr);
    lxw_format *date = workbook_add_format(book);
    format_set_num_format(date, "yyyy-mm-dd");
    char text[64];
    switch (shape) {
    case Shape::Akt:
        worksheet_write_string(sheet, 0, 0, "Item", nullptr);
        worksheet_write_string(sheet, 0, 1, "Portions", nullptr);
        for (lxw_row_t r = 1; r < rows; ++r) {
            std::snprintf(text, sizeof text, "Menu item %u", unsigned(r * 7919 % 20011));
            worksheet_write_string(sheet, r, 0, text, nullptr);
            worksheet_write_number(sheet, r, 1, double(r % 97), nullptr);
        }
        break;
    case Shape::Menu:
        // 3,000 items by 400 products; an item uses one product in twenty.
        worksheet_write_string(sheet, 0, 0, "Item", nullptr);
        for (lxw_col_t c = 1; c <= 400; ++c) {
            std::snprintf(text, sizeof text, "Product %u", unsigned(c));
            worksheet_write_string(sheet, 0, c, text, nullptr);
        }
        for (lxw_row_t r = 1; r <= rows; ++r) {
            std::snprintf(text, sizeof text, "Dish %u", unsigned(r));
            worksheet_write_string(sheet, r, 0, text, nullptr);
            for (lxw_col_t c = 1; c <= 400; ++c) {
                if ((r * 31 + c * 17) % 20 == 0)
                    worksheet_write_number(sheet, r, c, double((r + c) % 50) / 100.0, nullptr);
            }
        }
        break;
    case Shape::Mixed:
        for (lxw_row_t r = 0; r < rows; ++r) {
            std::snprintf(text, sizeof text, "Product %u", unsigned(r * 2654435761u % 5000));
            worksheet_write_string(sheet, r, 0, text, nullptr);
            worksheet_write_number(sheet, r, 1, double(r % 1000), nullptr);
            worksheet_write_number(sheet, r, 2, double(r) / 7.0, nullptr);
            worksheet_write_number(sheet, r, 3, double(45000 + r % 365), date);
            std::snprintf(text, sizeof text, "Note %u", unsigned(r));
            worksheet_write_string(sheet, r, 4, text, nullptr);
            worksheet_write_number(sheet, r, 5, double(r % 10000) * 0.25, nullptr);
        }
        break;
    }
    workbook_close(book);
}

// The editor's grid on a window of the usual size, painted into an image.
struct Screen
{
    Editor::SheetSession session{{}};
    Editor::SheetGrid grid;
    QImage image{1280, 720, QImage::Format_ARGB32_Premultiplied};

    Screen()
    {
        grid.setSheetModel(session.model());
        grid.resize(image.size());
        grid.setAttribute(Qt::WA_DontShowOnScreen);
        grid.show();
    }
    void paint()
    {
        QPainter painter(&image);
        grid.render(&painter);
    }
};

// Bytes to the first painted grid: read (as the editor's worker does), show, paint. The parts go
// to `parts` (read, show, paint).
double openAndPaint(const std::string &bytes, double parts[3])
{
    Screen screen;
    std::unique_ptr<xlsx::Workbook> book;
    parts[0] = seconds([&] { book = std::make_unique<xlsx::Workbook>(xlsx::Workbook::read(bytes)); });
    parts[1] = seconds([&] {
        screen.session.replaceWorkbook(std::move(book), {});
        QApplication::processEvents();
    });
    parts[2] = seconds([&] { screen.paint(); });
    return parts[0] + parts[1] + parts[2];
}

long ownHighWaterKb()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0)
            return std::atol(line.c_str() + 6);
    }
    return 0;
}

long ownResidentKb()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atol(line.c_str() + 6);
    }
    return 0;
}

// Reloads the workbook as the editor does (read on a worker, then replacing the one shown) and
// prints the resident memory after each reload, in kB, one number a line.
int reloads(const char *path, int count)
{
    const QByteArray bytes = [&] {
        const std::string file = readFile(path);
        return QByteArray(file.data(), qsizetype(file.size()));
    }();
    Editor::SheetSession session({});
    for (int i = 0; i < count; ++i) {
        QCoro::Task<std::unique_ptr<xlsx::Workbook>> reading = Editor::readWorkbookAside(bytes);
        std::unique_ptr<xlsx::Workbook> workbook = QCoro::waitFor(std::move(reading));
        session.replaceWorkbook(std::move(workbook), {});
        QCoreApplication::processEvents();
        std::printf("%ld\n", ownResidentKb());
        std::fflush(stdout);
    }
    return 0;
}

std::string g_self;

const char *verdict(bool met)
{
    return met ? "met" : "NOT MET";
}

// Peak resident memory of a command, in KB; 0 when it failed. A helper child of this program starts
// it: a process started straight from this large one would carry this one's peak past its exec.
long commandPeakKb(const std::string &command)
{
    long kb = 0;
    if (FILE *pipe = popen((g_self + " --peak " + command).c_str(), "r")) {
        if (std::fscanf(pipe, "%ld", &kb) != 1)
            kb = 0;
        pclose(pipe);
    }
    return kb;
}

// The helper: runs the command and prints its peak resident memory in KB (0 when it failed).
int runForPeak(char **argv)
{
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv, environ) != 0) {
        std::printf("0\n");
        return 1;
    }
    int status = 0;
    rusage usage{};
    const bool ok = wait4(pid, &status, 0, &usage) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    std::printf("%ld\n", ok ? usage.ru_maxrss : 0L);
    return ok ? 0 : 1;
}

// Peak resident memory of a child that holds the workbook in the editor's session (and saves it).
long childPeakKb(const std::string &path, bool save)
{
    const std::string command = g_self + (save ? " --save " : " --hold ") + path;
    long kb = 0;
    if (FILE *pipe = popen(command.c_str(), "r")) {
        if (std::fscanf(pipe, "%ld", &kb) != 1)
            kb = 0;
        pclose(pipe);
    }
    return kb;
}

void benchOpen(const char *label, Shape shape, std::size_t rows, int runs, const std::string &dir,
               double goalSeconds)
{
    const std::string path = dir + "/korvane-bench-editor.xlsx";
    writeWithLibxlsxwriter(shape, rows, path);
    const std::string bytes = readFile(path);
    volatile std::size_t sink = 0;
    const double floor = medianOf(runs, [&] { sink = sink + inflateAndScan(bytes); });
    std::vector<std::array<double, 4>> times;
    for (int i = 0; i < runs; ++i) {
        double parts[3];
        const double total = openAndPaint(bytes, parts);
        times.push_back({total, parts[0], parts[1], parts[2]});
    }
    std::sort(times.begin(), times.end());
    const auto &median = times[times.size() / 2];
    const double open = median[0];
    std::printf(
        "%-22s file %5.1f MB  floor %6.3f s  bytes to first paint %6.3f s (read %.3f, show %.3f, paint "
        "%.3f)  ratio %5.2f",
        label, double(bytes.size()) / 1048576.0, floor, open, median[1], median[2], median[3], open / floor);
    if (goalSeconds > 0)
        std::printf("  (goal <= %.1f s: %s)\n", goalSeconds, verdict(open <= goalSeconds));
    else
        std::printf("  (goal ratio <= 2.5: %s)\n", verdict(open / floor <= 2.5));
    std::fflush(stdout);
    std::filesystem::remove(path);
}

// Median cost of one keystroke (a stored text) in the middle of a sheet with that many rows.
double keystroke(std::size_t rows)
{
    xlsx::Workbook book = xlsx::Workbook::createNew();
    for (std::uint32_t r = 0; r < rows; ++r)
        for (std::uint32_t c = 0; c < 6; ++c)
            book.sheet(0).setNumber(r, c, r + c);
    Screen screen;
    screen.session.replaceWorkbook(std::make_unique<xlsx::Workbook>(std::move(book)), {});
    screen.grid.scrollTo(screen.session.model()->index(int(rows / 2), 2));
    QApplication::processEvents();
    const int row = int(rows / 2);
    std::string typed;
    std::vector<double> times;
    for (int i = 0; i < 2000; ++i) {
        typed = i % 50 == 0 ? std::string() : typed + char('0' + i % 10);
        const QString text = QString::fromStdString(typed);
        times.push_back(seconds([&] { screen.session.model()->setCell(row, 2, text); }));
    }
    QApplication::processEvents();
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// Ctrl+A and Delete on a whole sheet of that many rows x 6, then Ctrl+Z, as keys reach the grid:
// the seconds of each, and whether the sheet came back.
void emptyAndUndo(std::size_t rows)
{
    xlsx::Workbook book = xlsx::Workbook::createNew();
    for (std::uint32_t r = 0; r < rows; ++r)
        for (std::uint32_t c = 0; c < 6; ++c)
            book.sheet(0).setNumber(r, c, r + c);
    Screen screen;
    screen.session.replaceWorkbook(std::make_unique<xlsx::Workbook>(std::move(book)), {});
    QApplication::processEvents();
    const auto press = [&](int key, Qt::KeyboardModifiers modifiers) {
        QKeyEvent event(QEvent::KeyPress, key, modifiers);
        QApplication::sendEvent(&screen.grid, &event);
    };
    screen.grid.setCurrentIndex(screen.session.model()->index(1, 0));
    const double all = seconds([&] { press(Qt::Key_A, Qt::ControlModifier); });
    const double empty = seconds([&] { press(Qt::Key_Delete, Qt::NoModifier); });
    const bool emptied = !screen.session.model()->valueAt(int(rows) - 1, 5);
    const double undo = seconds([&] { press(Qt::Key_Z, Qt::ControlModifier); });
    const bool back = screen.session.model()->valueAt(int(rows) - 1, 5).has_value();
    std::printf("empty a whole %zu x 6 sheet and take it back: Ctrl+A %.3f s, Delete %.3f s, Ctrl+Z %.3f s "
                "(%s), peak %ld MB\n",
                rows, all, empty, undo, emptied && back ? "all back" : "NOT BACK", ownHighWaterKb() / 1024);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    g_self = argv[0];
    if (argc > 2 && std::strcmp(argv[1], "--peak") == 0)
        return runForPeak(argv + 2);
    if (argc == 3 && (std::strcmp(argv[1], "--hold") == 0 || std::strcmp(argv[1], "--save") == 0)) {
        // A child of the memory measurement: the file's bytes, then the editable workbook.
        QCoreApplication app(argc, argv);
        Editor::SheetSession session({});
        {
            std::string bytes = readFile(argv[2]);
            session.replaceWorkbook(std::make_unique<xlsx::Workbook>(xlsx::Workbook::read(std::move(bytes))),
                                    {});
        }
        session.model()->setCell(6, 1, QStringLiteral("42"));
        if (argv[1][2] == 's') {
            const Editor::SaveSnapshot saved = session.snapshot();
            if (saved.bytes.isEmpty())
                return 1;
        }
        std::printf("%ld\n", ownHighWaterKb());
        return 0;
    }
    if (argc == 4 && std::strcmp(argv[1], "--reloads") == 0) {
        // bench_editor --reloads FILE N: resident memory after each of N reloads of the workbook
        QCoreApplication app(argc, argv);
        return reloads(argv[2], std::atoi(argv[3]));
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc == 3 && std::strcmp(argv[1], "--make") == 0) {
        // bench_editor --make FILE: the 1M x 6 workbook as libxlsxwriter writes it
        writeWithLibxlsxwriter(Shape::Mixed, 1'000'000, argv[2]);
        return 0;
    }
    if (argc == 3 && std::strcmp(argv[1], "--open") == 0) {
        // bench_editor --open FILE: the parts of opening one workbook, for a profiler
        double parts[3];
        const double total = openAndPaint(readFile(argv[2]), parts);
        std::printf("read %.3f s, show %.3f s, paint %.3f s, total %.3f s\n", parts[0], parts[1], parts[2],
                    total);
        return 0;
    }
    if (argc == 3 && std::strcmp(argv[1], "--empty") == 0) {
        // bench_editor --empty ROWS: Ctrl+A, Delete and Ctrl+Z on a sheet of ROWS x 6 numbers
        emptyAndUndo(std::size_t(std::atol(argv[2])));
        return 0;
    }
    const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
    const std::string dir = std::filesystem::temp_directory_path().string();

    benchOpen("Akt 200,000 rows", Shape::Akt, 200'000, 5, dir, 0.3);
    benchOpen("Menu 3,000 x 400", Shape::Menu, 3'000, 5, dir, 0.3);
    if (!quick)
        benchOpen("mixed 1,000,000 x 6", Shape::Mixed, 1'000'000, 3, dir, 0);

    const double small = keystroke(10);
    const double large = keystroke(quick ? 100'000 : 1'000'000);
    std::printf("keystroke: 10 rows %.1f us, %s rows %.1f us, ratio %.2f (goal about 1, well under 1 ms)\n",
                small * 1e6, quick ? "100,000" : "1,000,000", large * 1e6, large / small);

    {
        xlsx::Workbook book = xlsx::Workbook::createNew();
        for (std::uint32_t r = 0; r < 100'000; ++r)
            for (std::uint32_t c = 0; c < 12; ++c)
                book.sheet(0).setText(r, c, "Cell " + std::to_string(r) + ":" + std::to_string(c));
        Screen screen;
        screen.session.replaceWorkbook(std::make_unique<xlsx::Workbook>(std::move(book)), {});
        screen.grid.scrollTo(screen.session.model()->index(50'000, 0), QAbstractItemView::PositionAtTop);
        QApplication::processEvents();
        screen.paint();
        const double paint = medianOf(21, [&] { screen.paint(); });
        std::printf("paint a full screen (1280 x 720, %d x %d cells): %.2f ms (goal < 8 ms)\n",
                    screen.grid.viewport()->height() / Editor::GridSize::rowHeight + 1,
                    screen.grid.viewport()->width() / Editor::GridSize::columnWidth + 1, paint * 1e3);
    }

    if (!quick) {
        const std::string in = dir + "/korvane-bench-editor-in.xlsx";
        const std::string out = dir + "/korvane-bench-editor-out.xlsx";
        const std::string theirs = dir + "/korvane-bench-editor-libxlsxwriter.xlsx";
        const double written = medianOf(3, [&] { writeWithLibxlsxwriter(Shape::Mixed, 1'000'000, theirs); });
        writeWithLibxlsxwriter(Shape::Mixed, 1'000'000, in);
        const std::string bytes = readFile(in);
        volatile std::size_t sink = 0;
        const double floor = medianOf(3, [&] { sink = sink + inflateAndScan(bytes); });
        const std::string command = std::string(KORVANE_XLSX_TOOL) + " set " + in + " " + out + " B7 42";
        int failures = 0;
        const double set = medianOf(5, [&] { failures += std::system(command.c_str()) != 0; });
        const long setKb = commandPeakKb(command);
        std::printf("korvane-xlsx set on 1,000,000 x 6: %.3f s, floor %.3f s, ratio %.2f (goal <= 4: %s); "
                    "peak %.1f MB (goal <= 200 MB: %s); libxlsxwriter writing it %.3f s, ratio %.2f "
                    "(goal <= 1: %s)%s\n",
                    set, floor, set / floor, verdict(set / floor <= 4), setKb / 1024.0,
                    verdict(setKb > 0 && setKb <= 200 * 1024), written, set / written,
                    verdict(set <= written), failures ? "  FAILED" : "");
        const long held = childPeakKb(in, false);
        const long saved = childPeakKb(in, true);
        std::printf(
            "peak memory of the editable 1,000,000 x 6 workbook (file %.1f MB): read and edited %.1f MB "
            "(goal <= 250 MB: %s), then saved %.1f MB (goal <= 300 MB: %s)\n",
            double(bytes.size()) / 1048576.0, held / 1024.0, verdict(held <= 250 * 1024), saved / 1024.0,
            verdict(saved <= 300 * 1024));
        std::vector<long> resident;
        if (FILE *pipe = popen((g_self + " --reloads " + in + " 9").c_str(), "r")) {
            long kb = 0;
            while (std::fscanf(pipe, "%ld", &kb) == 1)
                resident.push_back(kb);
            pclose(pipe);
        }
        if (resident.size() == 9)
            std::printf("resident memory after the first and the ninth reload of it: %.1f MB, %.1f MB "
                        "(goal: no growth)\n",
                        resident.front() / 1024.0, resident.back() / 1024.0);
        for (const std::string &path : {in, out, theirs})
            std::filesystem::remove(path);
    }
    return 0;
}
