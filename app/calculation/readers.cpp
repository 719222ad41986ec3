// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#include "app/calculation/readers.h"

#include "app/calculation/datacheck.h"
#include "xlsx/sheetgrid.h"

#include <string>
#include <unordered_map>
#include <vector>

namespace Calculation {

namespace {

constexpr char16_t ByteOrderMark = 0xFEFF;

bool isTrimmed(QChar c)
{
    return c.isSpace() || c == QChar(ByteOrderMark);
}

QString textOf(const xlsx::GridCell *cell)
{
    if (!cell)
        return {};
    return QString::fromStdString(xlsx::cellText(cell));
}

// A quantity as the calculation reads it, reported to the check when one is given.
double quantityAt(const xlsx::SheetGrid &grid, std::size_t row, std::size_t column, SourceWorkbook workbook,
                  DataCheck *check)
{
    const xlsx::GridCell *cell = grid.cell(row, column);
    if (!cell)
        return 0;
    const double value = xlsx::cellNumber(cell);
    if (check)
        check->checkQuantity(workbook, row, column, cell, value);
    return value;
}

} // namespace

QString normalisedName(const QString &name)
{
    qsizetype begin = 0;
    qsizetype end = name.size();
    while (begin < end && isTrimmed(name[begin]))
        ++begin;
    while (end > begin && isTrimmed(name[end - 1]))
        --end;
    return name.sliced(begin, end - begin).toLower();
}

double recipeQuantity(const Menu &menu, const QString &item, const QString &product)
{
    const Recipe *recipe = menu.recipes.find(normalisedName(item));
    const qsizetype position = menu.recipeProducts.indexOf(product);
    if (!recipe || position < 0)
        return 0;
    for (const RecipeEntry &entry : *recipe) {
        if (entry.product == position)
            return entry.quantity;
    }
    return 0;
}

QList<double> fullRecipe(const Menu &menu, const Recipe &recipe)
{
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
    for (std::size_t column = 1; column < grid.columnCount(); ++column) {
        const QString name = textOf(grid.cell(0, column));
        if (name.isEmpty())
            continue;
        menu.products.append(name);
        auto it = positions.constFind(name);
        if (it == positions.constEnd()) {
            it = positions.insert(name, menu.recipeProducts.size());
            menu.recipeProducts.append(name);
            standingColumn.push_back(column);
        }
        standingColumn[std::size_t(it.value())] = column;
        if (check)
            check->noteMenuProduct(column, name);
    }

    for (std::size_t row = 1; row < grid.rowCount(); ++row) {
        const QString item = textOf(grid.cell(row, 0));
        if (item.isEmpty())
            continue;
        Recipe recipe;
        for (qsizetype position = 0; position < qsizetype(standingColumn.size()); ++position) {
            const double quantity =
                quantityAt(grid, row, standingColumn[std::size_t(position)], SourceWorkbook::Menu, check);
            if (quantity != 0)
                recipe.append({position, quantity});
        }
        const QString key = normalisedName(item);
        if (check)
            check->noteMenuItem(row, key, item);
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
    std::unordered_map<std::string, qsizetype> entryOfText;
    for (std::size_t row = 1; row < grid.rowCount(); ++row) {
        const xlsx::GridCell *nameCell = grid.cell(row, 0);
        if (!nameCell)
            continue;
        std::string text = xlsx::cellText(nameCell);
        if (text.empty())
            continue;
        const double portions = quantityAt(grid, row, 1, SourceWorkbook::Akt, check);
        auto it = entryOfText.find(text);
        if (it == entryOfText.end()) {
            const QString name = QString::fromStdString(text);
            if (check)
                check->noteAktItem(row, name);
            (void)akt[name];
            it = entryOfText.emplace(std::move(text), akt.indexOf(name)).first;
        }
        double &sum = akt.valueAt(it->second);
        sum = sum + portions;
    }
    return akt;
}

QList<ReportRow> readOstatok(std::string_view bytes, DataCheck *check)
{
    const xlsx::SheetGrid grid = xlsx::readFirstSheet(bytes);
    QList<ReportRow> rows;
    for (std::size_t row = 1; row < grid.rowCount(); ++row) {
        ReportRow r;
        r.name = textOf(grid.cell(row, 0));
        if (r.name.isEmpty())
            continue;
        r.startQty = quantityAt(grid, row, 1, SourceWorkbook::Leftover, check);
        r.endQty = quantityAt(grid, row, 2, SourceWorkbook::Leftover, check);
        r.boughtQty = quantityAt(grid, row, 3, SourceWorkbook::Leftover, check);
        if (check)
            check->noteLeftoverName(row, normalisedName(r.name), r.name);
        rows.append(std::move(r));
    }
    return rows;
}

} // namespace Calculation
