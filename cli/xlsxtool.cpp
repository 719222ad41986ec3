// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
// korvane-xlsx: looks into a workbook with the XLSX layer.
//   korvane-xlsx grid FILE        the first sheet's grid of cell texts as a JSON array of rows
//   korvane-xlsx cells FILE       every sheet with each stored cell's position, kind and value
//   korvane-xlsx roundtrip IN OUT reads IN and writes every sheet of it anew to OUT
//   korvane-xlsx set IN OUT CELL TEXT [--sheet NAME]
//                                 stores TEXT at CELL (such as B7) as the sheet editor does and
//                                 writes the workbook to OUT (the first sheet unless NAME is given)
#include "xlsx/cellref.h"
#include "xlsx/error.h"
#include "xlsx/sheetgrid.h"
#include "xlsx/storecell.h"
#include "xlsx/typedcell.h"
#include "xlsx/workbook.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

// Empty positions print as "" too, so a few stored cells far apart (A1 and XFD1048576) would print
// seventeen billion texts. What is printed is tied to what is stored: a floor, and beyond it a
// fixed number of positions per stored cell, which any real sheet stays within.
constexpr std::uint64_t kGridPositionFloor = 5'000'000;
constexpr std::uint64_t kGridPositionsPerCell = 64;

struct UsageError
{
    std::string message;
};

std::string readFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in)
        throw UsageError{"cannot open " + path};
    std::string bytes(static_cast<std::size_t>(in.tellg()), '\0');
    in.seekg(0);
    if (!in.read(bytes.data(), static_cast<std::streamsize>(bytes.size())))
        throw UsageError{"cannot read " + path};
    return bytes;
}

// Written beside the target and renamed over it, so that a failed write never leaves half a
// workbook, also when OUT is the file that was read.
void writeFile(const std::string &path, const std::string &bytes)
{
    const std::string partial = path + ".partial";
    {
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out.flush()) {
            std::error_code ignored;
            std::filesystem::remove(partial, ignored);
            throw UsageError{"cannot write " + path};
        }
    }
    std::error_code error;
    std::filesystem::rename(partial, path, error);
    if (error) {
        std::filesystem::remove(partial, error);
        throw UsageError{"cannot write " + path};
    }
}

std::string json(const std::string &text)
{
    return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Appends a JSON string. The workbook layer gives valid UTF-8, so only quotes, backslashes and
// control characters need escapes (as nlohmann::json writes them).
void appendJson(std::string &out, std::string_view text)
{
    static constexpr char kHex[] = "0123456789abcdef";
    out += '"';
    std::size_t plain = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c != '"' && c != '\\')
            continue;
        out.append(text, plain, i - plain);
        plain = i + 1;
        out += '\\';
        switch (c) {
        case '"':
            out += '"';
            break;
        case '\\':
            out += '\\';
            break;
        case '\n':
            out += 'n';
            break;
        case '\t':
            out += 't';
            break;
        case '\r':
            out += 'r';
            break;
        case '\b':
            out += 'b';
            break;
        case '\f':
            out += 'f';
            break;
        default:
            out += "u00";
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    out.append(text, plain, std::string_view::npos);
    out += '"';
}

void write(const std::string &bytes)
{
    if (std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size())
        throw UsageError{"cannot write the output"};
}

// The JSON of grid rows [first, end), each led by ",\n" (by "\n" for row 0). Rows are visited by
// their stored cells; the empty positions between them are filled in.
std::string gridRows(const xlsx::SheetGrid &g, std::uint64_t first, std::uint64_t end,
                     const std::string &emptyRow)
{
    const std::uint64_t columns = g.columnCount();
    std::size_t next = 0; // the first stored row at or after `first`
    for (std::size_t count = g.storedRowCount(); count > 0;) {
        const std::size_t half = count / 2;
        if (g.storedRow(next + half) < first) {
            next += half + 1;
            count -= half + 1;
        } else {
            count = half;
        }
    }
    std::string out;
    out.reserve(static_cast<std::size_t>(end - first) * emptyRow.size());
    std::string scratch;
    for (std::uint64_t r = first; r < end; ++r) {
        out += r ? ",\n" : "\n";
        if (next == g.storedRowCount() || g.storedRow(next) != r) {
            out += emptyRow;
            continue;
        }
        const xlsx::GridRowCells cells = g.storedRowCells(next++);
        out += '[';
        std::uint64_t column = 0;
        for (std::size_t i = 0; i < cells.size(); ++i) {
            for (const std::uint64_t at = cells.column(i); column < at; ++column)
                out += column ? ",\"\"" : "\"\"";
            if (column)
                out += ',';
            appendJson(out, xlsx::cellTextView(cells.cell(i), scratch));
            ++column;
        }
        for (; column < columns; ++column)
            out += column ? ",\"\"" : "\"\"";
        out += ']';
    }
    return out;
}

int grid(const std::string &path)
{
    const xlsx::SheetGrid g = xlsx::readFirstSheet(readFile(path));
    const std::uint64_t rows = g.rowCount();
    const std::uint64_t columns = g.columnCount();
    const std::uint64_t positions = rows * columns;
    const std::uint64_t allowed = kGridPositionFloor + kGridPositionsPerCell * g.storedCellCount();
    if (positions > allowed)
        throw UsageError{"the grid has " + std::to_string(rows) + " rows and " + std::to_string(columns) +
                         " columns but only " + std::to_string(g.storedCellCount()) +
                         " stored cells; at most " + std::to_string(allowed) + " positions are printed"};
    std::string emptyRow = "[";
    for (std::uint64_t c = 0; c < columns; ++c)
        emptyRow += c ? ",\"\"" : "\"\"";
    emptyRow += ']';
    // Blocks of rows are made into text on several threads, a few at a time, and written in order.
    // A block is a thread's share of the rows, but at most about 4 MB of text.
    const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
    const std::uint64_t blockRows =
        std::clamp<std::uint64_t>((rows + threads - 1) / threads, 1, (4u << 20) / (columns * 8 + 8) + 1);
    write("[");
    for (std::uint64_t first = 0; first < rows;) {
        std::vector<std::string> blocks(threads);
        std::vector<std::thread> workers;
        std::exception_ptr failure;
        std::mutex failureMutex;
        for (unsigned t = 0; t < threads && first < rows; ++t) {
            const std::uint64_t end = std::min(rows, first + blockRows);
            workers.emplace_back([&, t, first, end] {
                try {
                    blocks[t] = gridRows(g, first, end, emptyRow);
                } catch (...) {
                    const std::lock_guard lock(failureMutex);
                    failure = std::current_exception();
                }
            });
            first = end;
        }
        for (std::thread &w : workers)
            w.join();
        if (failure)
            std::rethrow_exception(failure);
        for (const std::string &block : blocks)
            write(block);
    }
    write(rows ? "\n]\n" : "]\n");
    if (std::fflush(stdout) != 0)
        throw UsageError{"cannot write the output"};
    return 0;
}

std::string two(int n)
{
    return (n < 10 ? "0" : "") + std::to_string(n);
}

// The kind and the value of a stored cell, as JSON members.
std::string kindAndValue(const std::optional<xlsx::CellValue> &value)
{
    if (!value)
        return "\"kind\":\"empty\",\"value\":null";
    return std::visit(
        [](const auto &v) -> std::string {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::string>)
                return "\"kind\":\"text\",\"value\":" + json(v);
            else if constexpr (std::is_same_v<T, std::int64_t>)
                return "\"kind\":\"integer\",\"value\":" + std::to_string(v);
            else if constexpr (std::is_same_v<T, double>)
                return "\"kind\":\"real\",\"value\":" + nlohmann::json(v).dump();
            else if constexpr (std::is_same_v<T, xlsx::Formula>)
                return "\"kind\":\"formula\",\"value\":" + json(v.text);
            else if constexpr (std::is_same_v<T, bool>)
                return std::string("\"kind\":\"boolean\",\"value\":") + (v ? "true" : "false");
            else if constexpr (std::is_same_v<T, xlsx::Date>)
                return "\"kind\":\"date\",\"value\":\"" + std::to_string(v.year) + "-" + two(v.month) + "-" +
                       two(v.day) + "\"";
            else if constexpr (std::is_same_v<T, xlsx::Time>)
                return "\"kind\":\"time\",\"value\":\"" + two(v.hour) + ":" + two(v.minute) + ":" +
                       two(v.second) + "\"";
            else {
                char ms[8];
                std::snprintf(ms, sizeof ms, "%03d", v.millisecond);
                return "\"kind\":\"datetime\",\"value\":\"" + std::to_string(v.year) + "-" + two(v.month) +
                       "-" + two(v.day) + "T" + two(v.hour) + ":" + two(v.minute) + ":" + two(v.second) +
                       "." + ms + "\"";
            }
        },
        *value);
}

int cells(const std::string &path)
{
    const xlsx::Workbook book = xlsx::Workbook::read(readFile(path));
    std::string out = "[";
    for (std::size_t s = 0; s < book.sheetCount(); ++s) {
        const xlsx::Sheet &sheet = book.sheet(s);
        out += s ? ",\n" : "\n";
        out += "{\"name\":" + json(sheet.name()) + ",\"rowCount\":" + std::to_string(sheet.rowCount()) +
               ",\"columnCount\":" + std::to_string(sheet.columnCount()) + ",\"cells\":[";
        bool first = true;
        sheet.forEachCell([&](std::uint32_t row, std::uint32_t column) {
            out += first ? "\n" : ",\n";
            first = false;
            out += "{\"cell\":\"" + xlsx::cellReference(row, column) + "\",\"row\":" + std::to_string(row) +
                   ",\"column\":" + std::to_string(column) + "," + kindAndValue(sheet.valueAt(row, column)) +
                   "}";
            if (out.size() > (1 << 20)) {
                std::fwrite(out.data(), 1, out.size(), stdout);
                out.clear();
            }
        });
        out += "]}";
    }
    out += "\n]\n";
    std::fwrite(out.data(), 1, out.size(), stdout);
    return 0;
}

int roundtrip(const std::string &in, const std::string &out)
{
    xlsx::Workbook book = xlsx::Workbook::read(readFile(in));
    book.markAllChanged();
    writeFile(out, book.save());
    return 0;
}

struct SetArguments
{
    std::string in, out, cell, text;
    std::optional<std::string> sheet;
};

std::optional<SetArguments> setArguments(int argc, char **argv)
{
    SetArguments a;
    std::vector<std::string> positional;
    for (int i = 2; i < argc; ++i) {
        if (std::string_view(argv[i]) == "--sheet" && i + 1 < argc && !a.sheet)
            a.sheet = argv[++i];
        else
            positional.emplace_back(argv[i]);
    }
    if (positional.size() != 4)
        return std::nullopt;
    a.in = positional[0];
    a.out = positional[1];
    a.cell = positional[2];
    a.text = positional[3];
    return a;
}

int set(const SetArguments &a)
{
    const auto position = xlsx::parseCellReference(a.cell);
    if (!position)
        throw UsageError{"not a cell reference: " + a.cell};
    const std::optional<std::string> saved =
        xlsx::storeCell(readFile(a.in), a.sheet, position->row, position->column, xlsx::textToCell(a.text));
    if (!saved)
        throw UsageError{"the workbook has no sheet named " + a.sheet.value_or(std::string())};
    writeFile(a.out, *saved);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    const std::string usage = "usage: korvane-xlsx grid FILE | cells FILE | roundtrip IN OUT | "
                              "set IN OUT CELL TEXT [--sheet NAME]";
    try {
        const std::string command = argc > 1 ? argv[1] : "";
        if (command == "grid" && argc == 3)
            return grid(argv[2]);
        if (command == "cells" && argc == 3)
            return cells(argv[2]);
        if (command == "roundtrip" && argc == 4)
            return roundtrip(argv[2], argv[3]);
        if (command == "set") {
            if (const auto arguments = setArguments(argc, argv))
                return set(*arguments);
        }
        throw UsageError{usage};
    } catch (const UsageError &e) {
        std::cerr << "korvane-xlsx: " << e.message << "\n";
    } catch (const xlsx::Error &e) {
        std::cerr << "korvane-xlsx: " << e.what();
        if (!e.part().empty() || !e.where().empty())
            std::cerr << " (" << e.part() << (e.part().empty() || e.where().empty() ? "" : ": ") << e.where()
                      << ")";
        std::cerr << "\n";
    } catch (const std::exception &e) {
        std::cerr << "korvane-xlsx: " << e.what() << "\n";
    }
    return 1;
}
