# SPDX-License-Identifier: LicenseRef-Korvane
# SPDX-FileCopyrightText: Korvane developers
"""Runs korvane-calc on random workbooks and compares its report with a plain reference calculation.

reference_check.py KORVANE_CALC [SEED ...]

The workbooks mix what real ones hold: names in several letter cases and with outer spaces,
repeated Leftover rows, repeated and case-variant Menu headers, quantities as numbers, as text with
"," and as text that is no number, and values on the rounding boundaries (x.125, 2.675, 12.345).
"""
import random
import re
import subprocess
import sys
import tempfile
from decimal import ROUND_HALF_UP, Decimal
from pathlib import Path

import openpyxl

NUMBER = re.compile(r"[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?")


def text_of(value):
    if value is None:
        return ""
    if isinstance(value, bool):
        return "true" if value else "false"
    if isinstance(value, int) or (isinstance(value, float) and value.is_integer()):
        return str(int(value))
    return str(value).strip(" \t\n\r\u00a0\ufeff")


def number_of(value):
    text = text_of(value).replace(",", ".")
    return float(text) if NUMBER.fullmatch(text) else 0.0


def rounded(x):
    if x.is_integer():
        return x
    return float(Decimal(x).quantize(Decimal("0.01"), rounding=ROUND_HALF_UP))


def quantity(rng):
    choice = rng.random()
    if choice < 0.5:
        return rng.choice([0.125, 2.675, 12.345, 1.005, 0.375, -0.125, 0.1, 1 / 3])
    if choice < 0.7:
        return rng.randint(0, 50)
    if choice < 0.8:
        return f"{rng.randint(0, 9)},{rng.randint(0, 99)}"
    if choice < 0.85:
        return f"{rng.randint(1, 9)} kg"
    if choice < 0.9:
        return None
    return round(rng.uniform(-5, 500), rng.randint(0, 6))


def spelled(rng, name):
    return rng.choice([name, name.upper(), name.lower(), f" {name} ", name.capitalize()])


def save(path, rows):
    wb = openpyxl.Workbook()
    ws = wb.active
    for r, row in enumerate(rows, start=1):
        for c, value in enumerate(row, start=1):
            if value is not None:
                ws.cell(row=r, column=c, value=value)
    wb.save(path)


def read(path):
    wb = openpyxl.load_workbook(path, read_only=True)
    return [list(row) for row in wb.worksheets[0].iter_rows(values_only=True)]


def main():
    seeds = [int(s) for s in sys.argv[2:]] or [1, 2, 3]
    return max(check(sys.argv[1], seed) for seed in seeds)


def check(calc, seed):
    rng = random.Random(seed)
    products = [f"Продукт {i}" for i in range(30)] + ["Flour", "Sugar", "Ёж", "Еж"]
    items = [f"Item {i}" for i in range(60)] + ["Бургер", "Суп"]
    header = [rng.choice(products) for _ in range(40)]
    header[5] = None
    header[7] = header[3].upper()
    menu = [["Menu"] + header]
    for item in items:
        menu.append([spelled(rng, item)] + [quantity(rng) if rng.random() < 0.3 else None for _ in header])
    menu.append([None, 1, 2, 3])
    akt = [["Item", "Qty"]]
    for _ in range(1500):
        name = rng.choice(items + ["Unknown 1", "Unknown 2"])
        akt.append([spelled(rng, name), quantity(rng)])
    leftover = [["Product", "Start", "End", "Bought"]]
    for _ in range(40):
        leftover.append([spelled(rng, rng.choice(products + ["Other 1", "Other 2"]))] +
                        [quantity(rng) for _ in range(3)])

    with tempfile.TemporaryDirectory() as folder:
        folder = Path(folder)
        for name, rows in (("akt", akt), ("leftover", leftover), ("menu", menu)):
            save(folder / f"{name}.xlsx", rows)
        report = folder / "report.xlsx"
        subprocess.run([calc, "--akt", folder / "akt.xlsx", "--leftover", folder / "leftover.xlsx",
                        "--menu", folder / "menu.xlsx", "--out", report], check=True, stdout=subprocess.DEVNULL)

        # The reference: the same steps, written as plainly as possible.
        akt_read, leftover_read, menu_read = (read(folder / f"{n}.xlsx") for n in ("akt", "leftover", "menu"))
        sales = {}
        for row in akt_read[1:]:
            name = text_of(row[0])
            if name:
                sales[name] = sales.get(name, 0.0) + number_of(row[1] if len(row) > 1 else None)
        heads = [text_of(v) for v in menu_read[0][1:]]
        keys = list(dict.fromkeys(h for h in heads if h))
        recipes = {}
        for row in menu_read[1:]:
            name = text_of(row[0])
            if not name:
                continue
            recipe = {}
            for i, head in enumerate(heads):
                if head:
                    recipe[head] = number_of(row[i + 1] if i + 1 < len(row) else None)
            recipes[name.lower()] = recipe
        sold = {k: 0.0 for k in keys}
        for name, portions in sales.items():
            recipe = recipes.get(name.lower())
            if recipe is not None:
                for k in keys:
                    sold[k] = sold[k] + recipe[k] * portions
        missing = [name for name in sales if name.lower() not in recipes]
        rows = []
        for row in leftover_read[1:]:
            row = row + [None] * 4
            if text_of(row[0]):
                rows.append([text_of(row[0]), number_of(row[1]), number_of(row[3]), 0.0, number_of(row[2])])
        for product, quantity_sold in sold.items():
            matches = [i for i, r in enumerate(rows) if r[0].lower() == product.lower()]
            if not matches:
                rows.append([product, 0.0, 0.0, 0.0, 0.0])
                matches = [len(rows) - 1]
            rows[matches[-1]][3] = quantity_sold

        written = read(report)
        expected = [[r[0]] + [rounded(v) for v in r[1:]] + [rounded(r[4] - (r[1] + r[2] - r[3]))] for r in rows]
        got = [list(r[:6]) for r in written[1:]]
        wb = openpyxl.load_workbook(report, read_only=True)
        missing_rows = [list(r[:2]) for r in wb.worksheets[1].iter_rows(values_only=True)][1:] if missing else []
        problems = [f"row {i + 2}: expected {e}, written {g}" for i, (e, g) in enumerate(zip(expected, got))
                    if e[0] != g[0] or any(float(a) != float(b) for a, b in zip(e[1:], g[1:]))]
        if len(expected) != len(got):
            problems.append(f"{len(expected)} rows expected, {len(got)} written")
        expected_missing = [[name, rounded(sales[name])] for name in missing]
        if [[n, float(q)] for n, q in missing_rows] != [[n, float(q)] for n, q in expected_missing]:
            problems.append(f"not in Menu: expected {expected_missing}, written {missing_rows}")
        for p in problems[:20]:
            print(p)
        print(f"seed {seed}: {len(expected)} report rows, {len(missing)} items not in the Menu, {len(problems)} differences")
        return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
