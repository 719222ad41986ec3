// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#include "app/calculation/readers.h"

#include "app/calculation/datacheck.h"
#include "app/core/trimmedtext.h"
#include "xlsx/sheetgrid.h"

#include <algorithm>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

using namespace Qt::StringLiterals;

namespace Calculation {

namespace {

// An absent cell gives an empty string, which the readers treat as no name. The text may lie in
// the local buffer, so it is turned into a QString before the buffer goes out of scope.
QString textOf(const xlsx::GridCell *cell)
{
    if (!cell)
        return {};
    std::string buffer;
    const std::string_view text = xlsx::cellTextView(cell, buffer);
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// A quantity as the calculation reads it, reported to the check when one is given.
double quantityOf(const xlsx::GridCell *cell, std::size_t row, std::size_t column, SourceWorkbook workbook,
                  DataCheck *check)
{
    // An absent cell counts as 0 and returns before the check is told, so only cells that exist
    // are reported.
    if (!cell)
        return 0;
    const double value = xlsx::cellNumber(cell);
    if (check)
        check->checkQuantity(workbook, row, column, cell, value);
    return value;
}

// Prices sit right of the four quantity columns.
constexpr std::size_t FirstPriceColumn = 4;

// Expects a header already passed through normalisedName(). The whole text must match, so a header
// such as "price per kg" is not a price column.
bool isPriceHeader(const QString &normalised)
{
    return normalised == u"price"_s || normalised == u"цена"_s;
}

} // namespace

// readMenu() keys its recipes by this form, while readAkt() keeps names as written, so an Akt name
// has to be normalised before it is looked up among the recipes.
QString normalisedName(const QString &name)
{
    return Core::trimmedWithBom(name).toLower();
}

QList<double> fullRecipe(const Menu &menu, const Recipe &recipe)
{
    // Recipes store only quantities other than 0, so the list starts as zeros. With three
    // products, a recipe holding only {2, 0.5} becomes 0, 0, 0.5. Each entry's product must be a
    // position in this same Menu, because it is used as an index without a test.
    QList<double> quantities(menu.recipeProducts.size(), 0.0);
    for (const RecipeEntry &entry : recipe)
        quantities[entry.product] = entry.quantity;
    return quantities;
}

Menu readMenu(std::string_view bytes, DataCheck *check)
{
    const xlsx::SheetGrid grid = xlsx::readFirstSheet(bytes);
    Menu menu;
    if (grid.rowCount() == 0)
        return menu;

    // The column whose quantity stands for each product: the rightmost one with its name.
    std::vector<std::size_t> standingColumn;
    QHash<QString, qsizetype> positions;
    // Column 0 holds the item names, so products start at column 1.
    for (std::size_t column = 1; column < grid.columnCount(); ++column) {
        const QString name = textOf(grid.cell(0, column));
        if (name.isEmpty())
            continue;
        // Appended before the duplicate test, so `products` keeps repeats that `recipeProducts`
        // leaves out.
        menu.products.append(name);
        auto it = positions.constFind(name);
        if (it == positions.constEnd()) {
            it = positions.insert(name, menu.recipeProducts.size());
            menu.recipeProducts.append(name);
            standingColumn.push_back(column);
        }
        // A repeated name moves its column to the right but keeps its position. Headers Milk,
        // Sugar, Milk in columns 1 to 3 give Milk position 0 and Sugar position 1, with standing
        // columns {3, 2}.
        standingColumn[std::size_t(it.value())] = column;
        if (check)
            check->noteMenuProduct(column, name);
    }

    // Rows are visited through their stored cells: a sparse Menu is mostly empty positions.
    std::vector<qsizetype> positionOfColumn(grid.columnCount(), -1);
    // Inverts the list: standing columns {3, 2} give {-1, -1, 1, 0} for columns 0 to 3. Column 1
    // stays at -1, so the left Milk column is ignored even in a row where the right one is empty.
    for (std::size_t position = 0; position < standingColumn.size(); ++position)
        positionOfColumn[standingColumn[position]] = qsizetype(position);
    // Only the positions a row's stored cells reach are looked at, so a wide sparse Menu costs its
    // stored cells, not rows times products.
    std::vector<double> quantities(standingColumn.size(), 0.0);
    // The positions the current row has written in `quantities`. It is cleared for each row, while
    // `quantities` is allocated once for all rows.
    std::vector<qsizetype> touched;
    for (std::size_t stored = 0; stored < grid.storedRowCount(); ++stored) {
        const std::size_t row = grid.storedRow(stored);
        if (row == 0)
            continue;
        const xlsx::GridRowCells cells = grid.storedRowCells(stored);
        const QString item = textOf(cells.at(0));
        if (item.isEmpty())
            continue;
        touched.clear();
        for (std::size_t i = 0; i < cells.size(); ++i) {
            const std::size_t column = cells.column(i);
            // Skips the item name, unnamed columns and the left columns of a repeated product;
            // their cells are not reported to the check either.
            if (column == 0 || positionOfColumn[column] < 0)
                continue;
            const qsizetype position = positionOfColumn[column];
            quantities[std::size_t(position)] =
                quantityOf(cells.cell(i), row, column, SourceWorkbook::Menu, check);
            touched.push_back(position);
        }
        // Header order, whatever order the standing columns have.
        std::sort(touched.begin(), touched.end());
        Recipe recipe;
        for (const qsizetype position : touched) {
            double &quantity = quantities[std::size_t(position)];
            // Keeps the rule that a recipe holds no zero entries, so a typed 0 and an empty cell
            // give the same recipe.
            if (quantity != 0)
                recipe.append({position, quantity});
            quantity = 0;
        }
        const QString key = normalisedName(item);
        if (check)
            check->noteMenuItem(row, key, item);
        // An item without quantities is still entered, with an empty recipe, so it can be told
        // apart from an item the Menu does not name.
        menu.recipes.insertOrAssign(key, std::move(recipe));
    }
    return menu;
}

AktQuantities readAkt(std::string_view bytes, DataCheck *check)
{
    const xlsx::SheetGrid grid = xlsx::readFirstSheet(bytes);
    AktQuantities akt;
    // An Akt repeats a few thousand names over many rows: each distinct UTF-8 text is turned into
    // a name and looked up once. Different texts that give the same name share its entry.
    // The views point into the grid, or into `madeTexts` for texts made from numbers and dates.
    std::unordered_map<std::string_view, qsizetype> entryOfText;
    // A deque leaves its existing strings in place when it grows. In a vector, growth could move
    // short strings and leave the map's views dangling.
    std::deque<std::string> madeTexts;
    std::string buffer;
    for (std::size_t stored = 0; stored < grid.storedRowCount(); ++stored) {
        const std::size_t row = grid.storedRow(stored);
        if (row == 0)
            continue;
        const xlsx::GridRowCells cells = grid.storedRowCells(stored);
        const xlsx::GridCell *nameCell = cells.at(0);
        if (!nameCell)
            continue;
        std::string_view text = xlsx::cellTextView(nameCell, buffer);
        if (text.empty())
            continue;
        // Read before the name lookup, so the quantity of every named row reaches the check,
        // repeated names included.
        const double portions = quantityOf(cells.at(1), row, 1, SourceWorkbook::Akt, check);
        auto it = entryOfText.find(text);
        if (it == entryOfText.end()) {
            // This text lies in the shared buffer, which a later row may overwrite. Only a text
            // that becomes a map key needs the lasting copy.
            if (text.data() == buffer.data())
                text = madeTexts.emplace_back(buffer);
            const QString name = QString::fromUtf8(text.data(), qsizetype(text.size()));
            if (check)
                check->noteAktItem(row, name);
            (void)akt[name];
            // The line above creates the entry at 0, or leaves its sum alone when another text
            // already gave this name. The position is stored rather than a pointer, since the
            // entry list may reallocate as names are added.
            it = entryOfText.emplace(text, akt.indexOf(name)).first;
        }
        double &sum = akt.valueAt(it->second);
        sum = sum + portions;
    }
    // Empty means that no row had a name; a named row with 0 portions still makes an entry.
    if (check && akt.isEmpty())
        check->noteNoSales();
    return akt;
}

LeftoverRows readLeftover(std::string_view bytes, DataCheck *check)
{
    const xlsx::SheetGrid grid = xlsx::readFirstSheet(bytes);
    LeftoverRows leftover;
    std::size_t priceColumn = 0;
    // An empty sheet has no header cell to read, hence the row test. The search stops at the
    // leftmost match.
    for (std::size_t column = FirstPriceColumn; grid.rowCount() > 0 && column < grid.columnCount();
         ++column) {
        if (isPriceHeader(normalisedName(textOf(grid.cell(0, column))))) {
            priceColumn = column;
            leftover.hasPrices = true;
            break;
        }
    }
    QList<ReportRow> &rows = leftover.rows;
    for (std::size_t stored = 0; stored < grid.storedRowCount(); ++stored) {
        const std::size_t row = grid.storedRow(stored);
        if (row == 0)
            continue;
        const xlsx::GridRowCells cells = grid.storedRowCells(stored);
        ReportRow r;
        r.name = textOf(cells.at(0));
        if (r.name.isEmpty())
            continue;
        // The sheet's order is start, end, bought, unlike the fields of ReportRow. soldQty stays 0
        // here.
        r.startQty = quantityOf(cells.at(1), row, 1, SourceWorkbook::Leftover, check);
        r.endQty = quantityOf(cells.at(2), row, 2, SourceWorkbook::Leftover, check);
        r.boughtQty = quantityOf(cells.at(3), row, 3, SourceWorkbook::Leftover, check);
        if (leftover.hasPrices) {
            const xlsx::GridCell *price = cells.at(priceColumn);
            std::string buffer;
            // The text is tested first so that an empty cell leaves the price unset instead of
            // making it a number; no price and a price of 0 are different things in the report.
            if (price && !xlsx::cellTextView(price, buffer).empty())
                r.price = quantityOf(price, row, priceColumn, SourceWorkbook::Leftover, check);
        }
        if (check)
            check->noteLeftoverName(row, normalisedName(r.name), r.name);
        // Rows with the same name stay separate. The row is moved from here, so the check has to
        // be given the name first.
        rows.append(std::move(r));
    }
    return leftover;
}

} // namespace Calculation
