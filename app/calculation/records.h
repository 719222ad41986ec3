// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#pragma once

#include "app/calculation/orderedmap.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace Calculation {

// One product of a recipe: its position in Menu::recipeProducts and the quantity one portion uses.
struct RecipeEntry
{
    qsizetype product = 0;
    double quantity = 0;

    friend bool operator==(const RecipeEntry &, const RecipeEntry &) = default;
};

// One recipe. Every recipe has a quantity for every product of Menu::recipeProducts; only those
// that are not 0 are stored, in product order, so memory follows the cells of the Menu, not its
// rows times its columns.
using Recipe = QList<RecipeEntry>;

struct Menu
{
    // The product names of the header row in column order, trimmed, empty header cells left out.
    // Duplicates stay.
    QStringList products;
    // The distinct names of `products`, each at its first position: the keys of every recipe and of
    // the sold map.
    QStringList recipeProducts;
    // Normalised item name -> recipe; a later row with the same normalised name replaces the
    // recipe and keeps the first row's position. Of a product named by several header cells the
    // rightmost cell's quantity stands.
    OrderedMap<QString, Recipe> recipes;
};

// Every quantity of the recipe, one per product of Menu::recipeProducts, zeros included.
[[nodiscard]] QList<double> fullRecipe(const Menu &menu, const Recipe &recipe);

// Item name as written (trimmed, letter case kept) -> portions sold, in order of first appearance.
using AktQuantities = OrderedMap<QString, double>;

// Product name as in the Menu header -> quantity consumed by sales, in header order.
using SoldMap = OrderedMap<QString, double>;

struct ReportRow
{
    QString name;
    double startQty = 0;
    double boughtQty = 0;
    double soldQty = 0;
    double endQty = 0;
    // The price of one unit from the Leftover's price column; none when its cell is empty, when
    // the Leftover has no such column, and for a product that only the Menu names.
    std::optional<double> price = std::nullopt;

    friend bool operator==(const ReportRow &, const ReportRow &) = default;
};

// What is left against what start, purchases and sales would leave: negative when stock is
// missing. Always from the unrounded values.
[[nodiscard]] inline double difference(const ReportRow &row)
{
    return row.endQty - (row.startQty + row.boughtQty - row.soldQty);
}

// What the difference costs: the unrounded difference times the price; none without a price.
[[nodiscard]] inline std::optional<double> differenceValue(const ReportRow &row)
{
    if (!row.price)
        return std::nullopt;
    return difference(row) * *row.price;
}

} // namespace Calculation
