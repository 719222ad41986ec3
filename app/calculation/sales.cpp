// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#include "app/calculation/sales.h"

#include "app/calculation/readers.h"

#include <QHash>

#include <cmath>

namespace Calculation {

SoldMap calculateSold(const AktQuantities &aktQuantities, const Menu &menu)
{
    // The sold map's keys are the recipes' keys, so one running total per product position.
    QList<double> totals(menu.recipeProducts.size(), 0.0);
    for (const auto &[item, portions] : aktQuantities) {
        const Recipe *recipe = menu.recipes.find(normalisedName(item));
        if (!recipe)
            continue;
        if (std::isfinite(portions)) {
            // A product the recipe does not store adds 0 x portions = 0: nothing to add.
            for (const RecipeEntry &entry : *recipe)
                totals[entry.product] = totals[entry.product] + entry.quantity * portions;
        } else {
            // 0 x infinity is not 0: every product takes part.
            const QList<double> quantities = fullRecipe(menu, *recipe);
            for (qsizetype i = 0; i < quantities.size(); ++i)
                totals[i] = totals[i] + quantities[i] * portions;
        }
    }
    SoldMap sold;
    sold.reserve(totals.size());
    for (qsizetype i = 0; i < totals.size(); ++i)
        sold.insertOrAssign(menu.recipeProducts[i], totals[i]);
    return sold;
}

QStringList findNotInMenu(const AktQuantities &aktQuantities, const Menu &menu)
{
    QStringList missing;
    for (const auto &[item, portions] : aktQuantities) {
        if (!menu.recipes.contains(normalisedName(item)))
            missing.append(item);
    }
    return missing;
}

QList<ReportRow> buildReport(QList<ReportRow> leftoverRows, const SoldMap &sold)
{
    // The last row of each normalised name; appended rows come last, so they become the match.
    QHash<QString, qsizetype> lastRow;
    lastRow.reserve(leftoverRows.size() + sold.size());
    for (qsizetype i = 0; i < leftoverRows.size(); ++i)
        lastRow.insert(normalisedName(leftoverRows[i].name), i);

    for (const auto &[product, quantity] : sold) {
        const QString key = normalisedName(product);
        auto it = lastRow.constFind(key);
        if (it == lastRow.constEnd()) {
            ReportRow row;
            row.name = product;
            leftoverRows.append(std::move(row));
            it = lastRow.insert(key, leftoverRows.size() - 1);
        }
        leftoverRows[it.value()].soldQty = quantity;
    }
    return leftoverRows;
}

} // namespace Calculation
