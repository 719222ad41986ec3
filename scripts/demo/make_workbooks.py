#!/usr/bin/python3
# SPDX-License-Identifier: LicenseRef-Korvane
# SPDX-FileCopyrightText: Korvane developers
"""Writes the demo workbooks of a small café into OUTDIR:

  templates/akt.xlsx, templates/ostatok.xlsx, templates/menu.xlsx   the three blank templates
  menu.xlsx                                                        the café's Menu
  Akt YYYY-MM.xlsx, Leftover YYYY-MM.xlsx                           this month and last month

Usage: make_workbooks.py OUTDIR [YEAR-MONTH]   (default: the current month)
Needs openpyxl (Debian: python3-openpyxl, run with /usr/bin/python3).
"""
import datetime
import os
import random
import sys

from openpyxl import Workbook
from openpyxl.styles import Alignment, Font, PatternFill
from openpyxl.utils import get_column_letter

HEAD_FONT = Font(bold=True)
HEAD_FILL = PatternFill("solid", fgColor="DDEBF7")

# Product, unit, start stock of the earlier month, monthly purchase, price of one unit.
PRODUCTS = [
    ("Coffee beans, kg", 4.0, 12.0, 18.0),
    ("Milk, l", 20.0, 180.0, 0.95),
    ("Sugar, kg", 5.0, 10.0, 1.1),
    ("Black tea, kg", 1.5, 2.0, 24.0),
    ("Flour, kg", 10.0, 25.0, 0.8),
    ("Eggs, pcs", 60.0, 720.0, 0.25),
    ("Butter, kg", 3.0, 12.0, 9.5),
    ("Chicken, kg", 6.0, 40.0, 6.5),
    ("Potatoes, kg", 15.0, 60.0, 0.7),
    ("Cheese, kg", 2.0, 9.0, 12.0),
    ("Tomatoes, kg", 4.0, 18.0, 2.8),
    ("Bread, loaves", 10.0, 120.0, 1.6),
]
NAMES = [p[0] for p in PRODUCTS]
PRICES = {p[0]: p[3] for p in PRODUCTS}

# Menu item -> {product: quantity in one portion}
RECIPES = {
    "Espresso": {"Coffee beans, kg": 0.018},
    "Cappuccino": {"Coffee beans, kg": 0.018, "Milk, l": 0.15, "Sugar, kg": 0.005},
    "Latte": {"Coffee beans, kg": 0.018, "Milk, l": 0.25, "Sugar, kg": 0.005},
    "Black tea": {"Black tea, kg": 0.004, "Sugar, kg": 0.008},
    "Omelette": {"Eggs, pcs": 3, "Milk, l": 0.05, "Butter, kg": 0.01, "Cheese, kg": 0.02},
    "Pancakes": {"Flour, kg": 0.08, "Eggs, pcs": 1, "Milk, l": 0.12, "Sugar, kg": 0.015, "Butter, kg": 0.01},
    "Chicken soup": {"Chicken, kg": 0.12, "Potatoes, kg": 0.1, "Bread, loaves": 0.1},
    "Mashed potatoes": {"Potatoes, kg": 0.25, "Milk, l": 0.05, "Butter, kg": 0.015},
    "Cheese toast": {"Bread, loaves": 0.15, "Cheese, kg": 0.04, "Butter, kg": 0.01},
    "Tomato salad": {"Tomatoes, kg": 0.2, "Cheese, kg": 0.03},
    "Croissant": {"Flour, kg": 0.06, "Butter, kg": 0.03, "Eggs, pcs": 0.5, "Sugar, kg": 0.01},
}
# Portions sold in a typical month; "Lemonade" is sold but missing from the Menu on purpose.
TYPICAL_SALES = {
    "Espresso": 410, "Cappuccino": 520, "Latte": 380, "Black tea": 240, "Omelette": 150,
    "Pancakes": 170, "Chicken soup": 210, "Mashed potatoes": 160, "Cheese toast": 190,
    "Tomato salad": 130, "Croissant": 300, "Lemonade": 85,
}


def style_header(sheet, widths):
    for column, width in enumerate(widths, start=1):
        cell = sheet.cell(row=1, column=column)
        cell.font = HEAD_FONT
        cell.fill = HEAD_FILL
        cell.alignment = Alignment(horizontal="center", vertical="center", wrap_text=True)
        sheet.column_dimensions[get_column_letter(column)].width = width
    sheet.freeze_panes = "A2"


def save(book, path):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    book.save(path)


def akt_book(sales=None):
    book = Workbook()
    sheet = book.active
    sheet.title = "Akt"
    sheet.append(["Item", "Portions sold"])
    style_header(sheet, [28, 16])
    for item, portions in (sales or {}).items():
        sheet.append([item, portions])
    return book


def leftover_book(rows=None):
    """The month's files carry a "Price" column (E): with it the report values every difference.
    The blank template has none, so a shop adds one when it wants that."""
    book = Workbook()
    sheet = book.active
    sheet.title = "Leftover"
    header = ["Product", "Start of month", "End of month", "Bought"]
    widths = [28, 16, 16, 12]
    if rows is not None:
        header.append("Price")
        widths.append(12)
    sheet.append(header)
    style_header(sheet, widths)
    for name, start, end, bought, price in rows or []:
        sheet.append([name, start, end, bought, price])
    return book


def menu_book(with_recipes):
    book = Workbook()
    sheet = book.active
    sheet.title = "Menu"
    sheet.append(["Item / product"] + NAMES)
    style_header(sheet, [24] + [13] * len(NAMES))
    sheet.row_dimensions[1].height = 32
    if with_recipes:
        for item, recipe in RECIPES.items():
            sheet.append([item] + [recipe.get(name) for name in NAMES])
    return book


def month_sales(rng, scale):
    return {item: int(round(portions * scale * rng.uniform(0.9, 1.1))) for item, portions in TYPICAL_SALES.items()}


def sold_by_product(sales):
    sold = {name: 0.0 for name in NAMES}
    for item, portions in sales.items():
        for product, quantity in RECIPES.get(item, {}).items():
            sold[product] += portions * quantity
    return sold


def month_rows(rng, starts, sales, purchases):
    """Leftover rows with end stock counted by hand: mostly as expected, a few short, a few over."""
    sold = sold_by_product(sales)
    rows = []
    ends = {}
    for index, name in enumerate(NAMES):
        start = starts[name]
        bought = purchases[name]
        expected = start + bought - sold[name]
        if index % 5 == 1:
            counted = expected * rng.uniform(0.85, 0.95)  # something went missing
        elif index % 7 == 3:
            counted = expected + max(0.5, expected * 0.05)  # a delivery not written down
        else:
            counted = expected
        # Counted to the gram (or the millilitre): what was expected shows as no difference.
        counted = max(0.0, round(counted, 3))
        ends[name] = counted
        rows.append((name, start, counted, bought, PRICES[name]))
    # Stock the kitchen keeps that no recipe uses, without a price.
    rows.append(("Napkins, packs", 12, 5, 20, None))
    return rows, ends


def month_key(date):
    return f"{date.year:04d}-{date.month:02d}"


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    out = sys.argv[1]
    if len(sys.argv) > 2:
        year, month = map(int, sys.argv[2].split("-"))
        this_month = datetime.date(year, month, 1)
    else:
        this_month = datetime.date.today().replace(day=1)
    last_month = (this_month - datetime.timedelta(days=1)).replace(day=1)
    rng = random.Random(7)  # the same café every time

    save(akt_book(), os.path.join(out, "templates", "akt.xlsx"))
    save(leftover_book(), os.path.join(out, "templates", "ostatok.xlsx"))
    save(menu_book(False), os.path.join(out, "templates", "menu.xlsx"))
    save(menu_book(True), os.path.join(out, "menu.xlsx"))

    starts = {name: start for name, start, _, _ in PRODUCTS}
    for month, scale in ((last_month, 0.95), (this_month, 1.0)):
        sales = month_sales(rng, scale)
        purchases = {name: bought * scale * rng.uniform(0.95, 1.1) for name, _, bought, _ in PRODUCTS}
        # Buy enough that stock never runs below zero.
        sold = sold_by_product(sales)
        for name in NAMES:
            purchases[name] = round(max(purchases[name], sold[name] - starts[name] + 1.0), 2)
        rows, ends = month_rows(rng, starts, sales, purchases)
        save(akt_book(sales), os.path.join(out, f"Akt {month_key(month)}.xlsx"))
        save(leftover_book(rows), os.path.join(out, f"Leftover {month_key(month)}.xlsx"))
        starts = ends  # next month starts with what was counted


if __name__ == "__main__":
    main()
