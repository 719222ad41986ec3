// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
// The workbook layer against its floors and yardstick, measured side by side in one run:
//  - readFirstSheet on 10k, 100k and 1M rows x 6 mixed columns and on a 200k-row Akt, against
//    inflating the sheet's XML and scanning its bytes (goal: within 2x at 100k and 1M rows);
//  - the whole `korvane-xlsx grid` process printing the same sheets as JSON, against the same floor
//    (goal: within 2x at 100k and 1M rows);
//  - the peak memory of that read, in a child process, against twice the compressed size plus
//    the cells held (goal: within);
//  - writing a 50,000 x 6 report with borders, against libxlsxwriter writing the same (goal: no
//    slower) and against deflating the report's own parts at zlib's default level on one thread
//    (goal: within 2x);
//  - the packed size of a sheet saved after a one-cell edit, against zlib's default level on the
//    same text (goal: within 3 %).
// Each goal line ends in "met" or "NOT MET" (the 10k-row and Akt lines are shown for growth).
// Usage: bench_xlsx [--quick]   (--quick leaves out the 1M-row sheet)
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#ifdef KORVANE_HAVE_XLSXWRITER
#include <xlsxwriter.h>
#endif

#include "xlsx/griddata.h"
#include "xlsx/sheetgrid.h"
#include "xlsx/workbook.h"
#include "xlsx/zipreader.h"
#include "xlsx/zipwriter.h"

extern char **environ;

namespace {

using Clock = std::chrono::steady_clock;

double seconds(const std::function<void()> &work)
{
    const auto start = Clock::now();
    work();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// A workbook as a spreadsheet program writes it: shared strings, a date format, default deflate.
struct Generated
{
    std::string bytes;
    std::size_t sharedStringBytes = 0;
    std::size_t sharedStrings = 0;
};

Generated generate(std::size_t rows, bool akt)
{
    const std::string rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
    const std::string main = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
    std::vector<std::string> strings;
    const std::size_t names = akt ? 20000 : 5000;
    for (std::size_t i = 0; i < names; ++i)
        strings.push_back((akt ? "Menu item " : "Product ") + std::to_string(i * 7919 % 100003));
    std::string sheet = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<worksheet xmlns=\"" +
                        main + "\" xmlns:r=\"" + rel + "\"><dimension ref=\"A1:F" + std::to_string(rows) +
                        "\"/><sheetData>";
    char buffer[512];
    for (std::size_t r = 1; r <= rows; ++r) {
        const std::size_t name = (r * 2654435761u) % names;
        if (akt) {
            std::snprintf(buffer, sizeof buffer,
                          "<row r=\"%zu\" spans=\"1:2\"><c r=\"A%zu\" t=\"s\"><v>%zu</v></c><c "
                          "r=\"B%zu\"><v>%zu</v></c></row>",
                          r, r, name, r, r % 97);
        } else {
            const std::size_t note = strings.size();
            strings.push_back("Note " + std::to_string(r));
            std::snprintf(buffer, sizeof buffer,
                          "<row r=\"%zu\" spans=\"1:6\"><c r=\"A%zu\" t=\"s\"><v>%zu</v></c><c "
                          "r=\"B%zu\"><v>%zu</v></c>"
                          "<c r=\"C%zu\"><v>%.17g</v></c><c r=\"D%zu\" s=\"1\"><v>%zu</v></c><c r=\"E%zu\" "
                          "t=\"s\"><v>%zu</v></c>"
                          "<c r=\"F%zu\"><v>%.15g</v></c></row>",
                          r, r, name, r, r % 1000, r, static_cast<double>(r) / 7.0, r, 45000 + r % 365, r,
                          note, r, static_cast<double>(r % 10000) * 0.25);
        }
        sheet += buffer;
    }
    sheet += "</sheetData></worksheet>";
    Generated out;
    std::string sst = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<sst xmlns=\"" + main +
                      "\" count=\"" + std::to_string(strings.size()) + "\" uniqueCount=\"" +
                      std::to_string(strings.size()) + "\">";
    for (const std::string &s : strings) {
        sst += "<si><t>" + s + "</t></si>";
        out.sharedStringBytes += s.size();
    }
    sst += "</sst>";
    out.sharedStrings = strings.size();
    xlsx::ZipWriter zip;
    zip.add("[Content_Types].xml",
            "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"/>", 6);
    zip.add("_rels/.rels",
            "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
            "<Relationship Id=\"rId1\" Type=\"" +
                rel + "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>",
            6);
    zip.add("xl/workbook.xml",
            "<workbook xmlns=\"" + main + "\" xmlns:r=\"" + rel +
                "\"><sheets><sheet name=\"Sheet1\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>",
            6);
    zip.add("xl/_rels/workbook.xml.rels",
            "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
            "<Relationship Id=\"rId1\" Type=\"" +
                rel +
                "/worksheet\" Target=\"worksheets/sheet1.xml\"/>"
                "<Relationship Id=\"rId2\" Type=\"" +
                rel +
                "/styles\" Target=\"styles.xml\"/>"
                "<Relationship Id=\"rId3\" Type=\"" +
                rel + "/sharedStrings\" Target=\"sharedStrings.xml\"/></Relationships>",
            6);
    zip.add("xl/styles.xml",
            "<styleSheet xmlns=\"" + main +
                "\"><fonts count=\"1\"><font/></fonts><fills count=\"1\"><fill/></fills>"
                "<borders count=\"1\"><border/></borders><cellXfs count=\"2\"><xf numFmtId=\"0\"/><xf "
                "numFmtId=\"14\"/></cellXfs></styleSheet>",
            6);
    zip.add("xl/sharedStrings.xml", std::move(sst), 6);
    zip.add("xl/worksheets/sheet1.xml", std::move(sheet), 6);
    out.bytes = zip.finish();
    return out;
}

// The floor: inflate the sheet's XML and look at every byte once.
std::size_t inflateAndScan(const std::string &bytes)
{
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t *source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    zip_t *archive = zip_open_from_source(source, ZIP_RDONLY, &error);
    zip_file_t *file = zip_fopen(archive, "xl/worksheets/sheet1.xml", 0);
    std::vector<char> block(256 * 1024);
    std::size_t tags = 0;
    for (;;) {
        const zip_int64_t n = zip_fread(file, block.data(), block.size());
        if (n <= 0)
            break;
        const char *p = block.data();
        const char *end = p + n;
        while ((p = static_cast<const char *>(std::memchr(p, '<', static_cast<std::size_t>(end - p))))) {
            ++tags;
            ++p;
        }
    }
    zip_fclose(file);
    zip_discard(archive);
    zip_error_fini(&error);
    return tags;
}

std::string g_self;

// One `korvane-xlsx grid FILE` process, its output thrown away.
void runGridTool(const std::string &path)
{
    std::string program = KORVANE_XLSX_TOOL;
    std::string command = "grid";
    std::string file = path;
    char *argv[] = {program.data(), command.data(), file.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    if (spawned != 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "korvane-xlsx grid failed\n");
        std::exit(1);
    }
}

// Peak resident memory of a fresh process of this program that reads the file (and, with read,
// the first sheet of it), in bytes. The child reports its own high-water mark: the one the kernel
// hands a parent also counts the parent's pages from before the child's exec.
long peakBytes(const std::string &path, bool read)
{
    const std::string command = g_self + (read ? " --read " : " --load ") + path + " 1";
    FILE *pipe = popen(command.c_str(), "r");
    long kb = 0;
    if (pipe) {
        if (std::fscanf(pipe, "%ld", &kb) != 1)
            kb = 0;
        pclose(pipe);
    }
    return kb * 1024L;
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

std::string loadFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

const char *verdict(bool met)
{
    return met ? "met" : "NOT MET";
}

double mb(double bytes)
{
    return bytes / (1024.0 * 1024.0);
}

void benchRead(const char *label, std::size_t rows, bool akt, int runs,
               std::vector<std::pair<std::size_t, double>> &growth)
{
    const Generated g = generate(rows, akt);
    std::size_t cells = 0;
    volatile std::size_t sink = 0;
    const std::string path = std::filesystem::temp_directory_path().string() + "/korvane-bench-read.xlsx";
    std::ofstream(path, std::ios::binary).write(g.bytes.data(), static_cast<std::streamsize>(g.bytes.size()));
    // The floor, the read and the tool take turns, so that all three see the same machine load.
    std::vector<double> floorTimes, readTimes, toolTimes;
    for (int i = 0; i < runs; ++i) {
        floorTimes.push_back(seconds([&] { sink = sink + inflateAndScan(g.bytes); }));
        readTimes.push_back(seconds([&] {
            const xlsx::SheetGrid grid = xlsx::readFirstSheet(g.bytes);
            cells = grid.storedCellCount();
        }));
        if (!akt)
            toolTimes.push_back(seconds([&] { runGridTool(path); }));
    }
    const double floor = median(floorTimes);
    const double read = median(readTimes);
    const double tool = akt ? 0 : median(toolTimes);
    // Memory: a process that reads the file, then the sheet; one that only reads the file is the base.
    const long base = peakBytes(path, false);
    const long peak = peakBytes(path, true);
    std::filesystem::remove(path);
    const double held = static_cast<double>(cells * sizeof(xlsx::GridCell) + g.sharedStringBytes +
                                            g.sharedStrings * sizeof(std::string_view));
    const double used = static_cast<double>(peak - base);
    const double budget = 2.0 * static_cast<double>(g.bytes.size()) + held;
    std::printf(
        "%-22s %8zu rows  file %7.1f MB  floor %7.3f s  readFirstSheet %7.3f s  ratio %4.2f (goal <= 2: %s)  "
        "memory %7.1f MB of budget %7.1f MB  ratio %4.2f (goal <= 1: %s)\n",
        label, rows, mb(static_cast<double>(g.bytes.size())), floor, read, read / floor,
        verdict(read / floor <= 2), mb(used), mb(budget), used / budget, verdict(used <= budget));
    if (!akt)
        std::printf(
            "%-22s %8zu rows  korvane-xlsx grid, whole process %7.3f s  ratio %4.2f (goal <= 2: %s)\n", label,
            rows, tool, tool / floor, verdict(tool / floor <= 2));
    std::fflush(stdout);
    if (!akt)
        growth.emplace_back(rows, read);
}

// The packed size of a text at zlib's default level, as a producer packs its parts.
std::size_t deflateDefault(const std::string &text)
{
    z_stream z{};
    deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&z, static_cast<uLong>(text.size())), '\0');
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(text.data()));
    z.avail_in = static_cast<uInt>(text.size());
    z.next_out = reinterpret_cast<Bytef *>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    const std::size_t size = z.total_out;
    deflateEnd(&z);
    return size;
}

// Every part of an archive unpacked.
std::vector<std::string> partsOf(const std::string &bytes)
{
    xlsx::ZipReader zip(bytes);
    std::vector<std::string> parts;
    for (std::size_t i = 0; i < zip.entryCount(); ++i)
        parts.push_back(zip.readAll(i, xlsx::ReadLimits::kStreamedPartBytes));
    return parts;
}

// One cell of the first sheet changed and the workbook saved: its sheet part's packed size against
// zlib's default level on the same text.
void benchSavedSize(std::size_t rows)
{
    const Generated g = generate(rows, false);
    xlsx::Workbook book = xlsx::Workbook::read(g.bytes);
    book.sheet(0).store(rows / 2, 2, xlsx::CellValue(std::int64_t(42)));
    const std::string saved = book.save();
    xlsx::ZipReader zip(saved);
    const std::size_t index = zip.find("xl/worksheets/sheet1.xml");
    const std::string text = zip.readAll(index, xlsx::ReadLimits::kStreamedPartBytes);
    const double ours = static_cast<double>(zip.compressedSize(index));
    const double zlib6 = static_cast<double>(deflateDefault(text));
    std::printf("saved after a one-cell edit, %zu rows: sheet packed %.2f MB, zlib default level %.2f MB, "
                "ratio %.3f (goal <= 1.03: %s); workbook %.1f MB as made, %.1f MB saved\n",
                rows, mb(ours), mb(zlib6), ours / zlib6, verdict(ours / zlib6 <= 1.03),
                mb(static_cast<double>(g.bytes.size())), mb(static_cast<double>(saved.size())));
}

const char *const kHeader[] = {"Product", "Start", "Bought", "Sold", "End", "Difference"};

double writeOurs(std::size_t rows, const std::string &path)
{
    return seconds([&] {
        const xlsx::CellStyle head{true, xlsx::BorderLine::Medium, xlsx::BorderLine::Medium,
                                   xlsx::BorderLine::Medium, xlsx::BorderLine::Medium};
        const xlsx::CellStyle body{false, xlsx::BorderLine::Medium, xlsx::BorderLine::Medium,
                                   xlsx::BorderLine::Medium, xlsx::BorderLine::Medium};
        xlsx::Workbook book = xlsx::Workbook::createNew();
        xlsx::Sheet &sheet = book.sheet(0);
        sheet.setName("Total");
        for (std::uint32_t c = 0; c < 6; ++c)
            sheet.setText(0, c, kHeader[c], head);
        for (std::uint32_t r = 1; r <= rows; ++r) {
            sheet.setText(r, 0, "Product " + std::to_string(r), body);
            for (std::uint32_t c = 1; c < 6; ++c)
                sheet.setNumber(r, c, r * 0.25 + c, body);
        }
        sheet.setColumnWidth(0, 25);
        const std::string bytes = book.save();
        std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    });
}

#ifdef KORVANE_HAVE_XLSXWRITER
double writeLibxlsxwriter(std::size_t rows, const std::string &path)
{
    return seconds([&] {
        lxw_workbook *wb = workbook_new(path.c_str());
        lxw_worksheet *ws = workbook_add_worksheet(wb, "Total");
        lxw_format *head = workbook_add_format(wb);
        format_set_bold(head);
        format_set_border(head, LXW_BORDER_MEDIUM);
        lxw_format *body = workbook_add_format(wb);
        format_set_border(body, LXW_BORDER_MEDIUM);
        for (lxw_col_t c = 0; c < 6; ++c)
            worksheet_write_string(ws, 0, c, kHeader[c], head);
        for (lxw_row_t r = 1; r <= rows; ++r) {
            worksheet_write_string(ws, r, 0, ("Product " + std::to_string(r)).c_str(), body);
            for (lxw_col_t c = 1; c < 6; ++c)
                worksheet_write_number(ws, r, c, r * 0.25 + c, body);
        }
        worksheet_set_column(ws, 0, 0, 25, nullptr);
        workbook_close(wb);
    });
}
#endif

} // namespace

int main(int argc, char **argv)
{
    g_self = argv[0];
    if (argc == 4 && (std::strcmp(argv[1], "--read") == 0 || std::strcmp(argv[1], "--load") == 0)) {
        // A child of the memory measurement, or a loop for a profiler: bench_xlsx --read FILE TIMES
        const std::string bytes = loadFile(argv[2]);
        std::size_t cells = 0;
        for (int i = std::atoi(argv[3]); i > 0 && argv[1][2] == 'r'; --i)
            cells += xlsx::readFirstSheet(bytes).storedCellCount();
        std::printf("%ld\n", ownHighWaterKb());
        return cells == 0 && argv[1][2] == 'r' ? 1 : 0;
    }
    if (argc == 4 && std::strcmp(argv[1], "--make") == 0) {
        // bench_xlsx --make ROWS FILE: writes the generated workbook
        const Generated g = generate(std::strtoul(argv[2], nullptr, 10), false);
        std::ofstream(argv[3], std::ios::binary)
            .write(g.bytes.data(), static_cast<std::streamsize>(g.bytes.size()));
        return 0;
    }
    const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
    std::vector<std::pair<std::size_t, double>> growth;
    benchRead("mixed 6 columns", 10'000, false, 9, growth);
    benchRead("mixed 6 columns", 100'000, false, 7, growth);
    if (!quick)
        benchRead("mixed 6 columns", 1'000'000, false, 5, growth);
    benchRead("Akt", 200'000, true, 7, growth);
    if (growth.size() >= 2) {
        const auto &[rows0, t0] = growth.front();
        const auto &[rows1, t1] = growth.back();
        std::printf("growth %zu -> %zu rows: time x%.1f for rows x%.0f (per row x%.2f)\n", rows0, rows1,
                    t1 / t0, static_cast<double>(rows1) / static_cast<double>(rows0),
                    (t1 / static_cast<double>(rows1)) / (t0 / static_cast<double>(rows0)));
    }

    const std::string dir = std::filesystem::temp_directory_path().string();
    const std::string ours = dir + "/korvane-bench-ours.xlsx";
    std::vector<double> oursTimes;
    for (int i = 0; i < 5; ++i)
        oursTimes.push_back(writeOurs(50'000, ours));
    std::printf("write 50000 x 6 report with borders: korvane %.3f s (%.1f MB)", median(oursTimes),
                mb(static_cast<double>(std::filesystem::file_size(ours))));
    {
        const std::vector<std::string> parts = partsOf(loadFile(ours));
        std::vector<double> deflateTimes;
        std::size_t sink = 0;
        for (int i = 0; i < 5; ++i)
            deflateTimes.push_back(seconds([&] {
                for (const std::string &part : parts)
                    sink += deflateDefault(part);
            }));
        std::printf("  deflating its parts %.3f s, ratio %.2f (goal <= 2: %s)%s", median(deflateTimes),
                    median(oursTimes) / median(deflateTimes),
                    verdict(median(oursTimes) <= 2 * median(deflateTimes)), sink ? "" : " ");
    }
#ifdef KORVANE_HAVE_XLSXWRITER
    const std::string theirs = dir + "/korvane-bench-libxlsxwriter.xlsx";
    std::vector<double> theirTimes;
    for (int i = 0; i < 5; ++i)
        theirTimes.push_back(writeLibxlsxwriter(50'000, theirs));
    std::printf("  libxlsxwriter %.3f s (%.1f MB)  ratio %.2f (goal <= 1: %s)", median(theirTimes),
                mb(static_cast<double>(std::filesystem::file_size(theirs))),
                median(oursTimes) / median(theirTimes), verdict(median(oursTimes) <= median(theirTimes)));
    std::filesystem::remove(theirs);
#endif
    std::printf("\n");
    std::filesystem::remove(ours);
    benchSavedSize(quick ? 100'000 : 1'000'000);
    return 0;
}
