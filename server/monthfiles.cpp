// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
// A month file started from the month before: the Leftover carries the products and their end
// stock into the new start column, the Akt gets the Menu's items.
#include "server/apierror.h"
#include "server/crypto.h"
#include "server/names.h"
#include "server/queries.h"
#include "server/rows.h"
#include "xlsx/error.h"
#include "xlsx/sheetgrid.h"
#include "xlsx/workbook.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace server {

namespace {

using namespace queries;
using sql::WriteTransaction;
using Durability = sql::WriteTransaction::Durability;

constexpr std::uint32_t kName = 0;
constexpr std::uint32_t kStart = 1;
constexpr std::uint32_t kEnd = 2;
// A price column is looked for from E on, as the calculation does.
constexpr std::size_t kFirstPriceColumn = 4;

std::string textOf(const xlsx::GridCell *cell)
{
    std::string buffer;
    return std::string(xlsx::cellTextView(cell, buffer));
}

// Names match across workbooks trimmed (cellText already is) and lower-cased by the
// language-independent mapping, as the calculation matches them.
std::string matchingForm(const std::string &text)
{
    icu::UnicodeString unicode =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    unicode.toLower(icu::Locale::getRoot());
    std::string out;
    unicode.toUTF8String(out);
    return out;
}

bool isPriceHeader(const std::string &text)
{
    const std::string form = matchingForm(text);
    return form == "price" || form == "цена";
}

std::optional<std::size_t> priceColumnOf(const xlsx::SheetGrid &grid)
{
    for (std::size_t column = kFirstPriceColumn; column < grid.columnCount(); ++column) {
        if (isPriceHeader(textOf(grid.cell(0, column)))) {
            return column;
        }
    }
    return std::nullopt;
}

std::optional<std::uint32_t> priceColumnOf(const xlsx::Sheet &sheet)
{
    for (std::uint32_t column = kFirstPriceColumn; column < sheet.columnCount(); ++column) {
        const auto value = sheet.valueAt(0, column);
        if (value && std::holds_alternative<std::string>(*value) &&
            isPriceHeader(std::get<std::string>(*value))) {
            return column;
        }
    }
    return std::nullopt;
}

// Every Leftover row the calculation reads (a name in A) in its order, duplicates included: the
// start is the end stock as the calculation reads it, so a formula or a text counts as 0 there too.
void carryLeftover(const xlsx::SheetGrid &previous, xlsx::Sheet &sheet)
{
    const std::optional<std::size_t> fromPrice = priceColumnOf(previous);
    std::optional<std::uint32_t> toPrice;
    if (fromPrice) {
        toPrice = priceColumnOf(sheet);
        if (!toPrice) {
            toPrice = static_cast<std::uint32_t>(*fromPrice);
            sheet.store(0, *toPrice, textOf(previous.cell(0, *fromPrice)));
        }
    }
    std::uint32_t row = 1;
    for (std::size_t stored = 0; stored < previous.storedRowCount(); ++stored) {
        if (previous.storedRow(stored) == 0) {
            continue;
        }
        const xlsx::GridRowCells cells = previous.storedRowCells(stored);
        std::string name = textOf(cells.at(kName));
        if (name.empty()) {
            continue;
        }
        sheet.store(row, kName, std::move(name));
        sheet.store(row, kStart, xlsx::cellNumber(cells.at(kEnd)));
        if (fromPrice && xlsx::cellKind(cells.at(*fromPrice)) != xlsx::GridCellKind::Empty) {
            sheet.store(row, *toPrice, xlsx::cellNumber(cells.at(*fromPrice)));
        }
        ++row;
    }
}

// The Menu's items in A, each once, in the Menu's order; the portions stay empty.
void carryMenuItems(const xlsx::SheetGrid &menu, xlsx::Sheet &sheet)
{
    std::set<std::string> seen;
    std::uint32_t row = 1;
    for (std::size_t stored = 0; stored < menu.storedRowCount(); ++stored) {
        if (menu.storedRow(stored) == 0) {
            continue;
        }
        std::string item = textOf(menu.storedRowCells(stored).at(kName));
        if (item.empty() || !seen.insert(matchingForm(item)).second) {
            continue;
        }
        sheet.store(row++, kName, std::move(item));
    }
}

} // namespace

std::optional<std::string> Service::storedBytes(const std::string &category, const std::string &name)
{
    std::optional<std::string> hash;
    {
        auto connection = m_db.connection();
        hash = storedHashOf(*connection, category, name);
    }
    if (!hash) {
        return std::nullopt;
    }
    std::optional<std::string> bytes = m_blobs.read(*hash);
    if (!bytes) {
        throw std::runtime_error("blob " + *hash + " is missing");
    }
    return bytes;
}

FileInfo Service::createMonthFile(const Writer &writer, const std::string &category, const std::string &name,
                                  const std::string &from)
{
    checkWritable(writer, category);
    checkFileName(name);
    if (category != "akt" && category != "ostatok") {
        throw ApiError("bad_category", "month files are Akt and Leftover files");
    }
    {
        // The name first, as for a blank copy: a month file that exists is reported as such.
        auto connection = m_db.connection();
        if (fileExists(*connection, category, name)) {
            throw ApiError("exists");
        }
    }
    const std::optional<std::string> previous = storedBytes(category, from);
    if (!previous) {
        throw ApiError("not_found");
    }
    std::optional<std::string> blank = storedBytes(std::string(kTemplatesCategory), category + ".xlsx");
    if (!blank) {
        throw ApiError("no_template");
    }
    std::string bytes;
    try {
        xlsx::Workbook workbook = xlsx::Workbook::read(std::move(*blank));
        xlsx::Sheet &sheet = workbook.sheet(0);
        if (category == "ostatok") {
            carryLeftover(xlsx::readFirstSheet(*previous), sheet);
        } else if (const std::optional<std::string> menu = storedBytes("menu", "menu.xlsx")) {
            carryMenuItems(xlsx::readFirstSheet(*menu), sheet);
        }
        // Without a Menu there are no items to carry: the Akt starts as the template is.
        bytes = workbook.save();
    } catch (const xlsx::Error &error) {
        throw ApiError("not_excel", error.what());
    }
    const std::string hash = sha256Hex(bytes);
    m_blobs.put(bytes, hash);

    WriteTransaction tx(m_db, Durability::Durable);
    auto &c = tx.connection();
    // Seen within the write transaction, the blob stays until the commit (see upload).
    if (!m_blobs.exists(hash)) {
        m_blobs.put(bytes, hash);
    }
    // Decided again in the transaction: of two pressing the button at once, one gets "exists".
    if (fileExists(c, category, name)) {
        throw ApiError("exists");
    }
    storeVersion(c, category, name, std::nullopt,
                 NewVersion{hash, static_cast<std::int64_t>(bytes.size()), writer.name}, writer.name, now());
    FileInfo info = fileInfo(c, category, name);
    tx.commit();
    return info;
}

} // namespace server
