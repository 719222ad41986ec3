#!/usr/bin/python3
# SPDX-License-Identifier: LicenseRef-Korvane
# SPDX-FileCopyrightText: Korvane developers
"""Makes the small producer workbooks kept beside this script (run once; the outputs are committed).

openpyxl.xlsx and xlsxwriter.xlsx hold the same content written by two libraries;
libreoffice.xlsx is openpyxl.xlsx opened and saved again by LibreOffice Calc, when it is installed.
"""
import datetime
import os
import shutil
import subprocess
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))

ROWS = [
    ["Name", "Qty", "Price", "Day", "Time", "Note"],
    ["Burger", 10, 2.5, datetime.date(2025, 3, 1), datetime.time(14, 30), "first\r\nline"],
    [" burger ", 2, 0.1, datetime.datetime(2025, 3, 1, 14, 30), datetime.time(0, 0), True],
    ["12", 1000, -12.75, datetime.date(1999, 12, 31), datetime.time(23, 59, 59), False],
    ["Мука", 0, 1e-05, None, None, "ёлка"],
]


def openpyxl_book(path):
    import openpyxl
    from openpyxl.styles import Border, Font, PatternFill, Side
    from openpyxl.workbook.defined_name import DefinedName

    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "Data"
    for row in ROWS:
        ws.append(row)
    ws["D2"].number_format = "dd/mm/yyyy"
    ws["D3"].number_format = "yyyy-mm-dd hh:mm"
    ws["D4"].number_format = "[$-419]d mmmm yyyy"
    ws["E2"].number_format = "h:mm"
    ws["E3"].number_format = "[h]:mm:ss"
    ws["E4"].number_format = "hh:mm:ss"
    ws["C2"].number_format = "0.00"
    ws["G2"] = "=B2*C2"
    ws["G3"] = "=SUM(B2:B5)"
    medium = Side(style="medium")
    for cell in ws[1]:
        cell.font = Font(bold=True)
        cell.border = Border(left=medium, right=medium, top=medium, bottom=medium)
    ws["A5"].fill = PatternFill("solid", fgColor="FFFF00")
    ws.column_dimensions["A"].width = 25
    ws.column_dimensions["F"].width = 40
    ws.merge_cells("A7:C8")
    ws["A7"] = "merged"
    ws.freeze_panes = "A2"
    wb.defined_names.append(DefinedName("Quantities", attr_text="Data!$B$2:$B$5"))
    second = wb.create_sheet("Second")
    second["A1"] = "on sheet two"
    second["B2"] = 3.25
    wb.save(path)


def references_book(path):
    """Everything besides cells that names places: a row or column inserted or removed must move it."""
    import openpyxl
    from openpyxl.chart import BarChart, Reference
    from openpyxl.comments import Comment
    from openpyxl.formatting.rule import CellIsRule
    from openpyxl.styles import PatternFill
    from openpyxl.workbook.defined_name import DefinedName
    from openpyxl.worksheet.datavalidation import DataValidation

    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "Prices"
    for row in [["Item", "Price", "Qty"], ["Tea", 2, 5], ["Cake", 3, 2], ["Juice", 4, 1]]:
        ws.append(row)
    ws["E1"] = 1.5
    ws["A6"] = "Total"
    ws["B6"] = "=SUM(Prices)*Rate"
    wb.defined_names.append(DefinedName("Prices", attr_text="Prices!$B$2:$B$4"))
    wb.defined_names.append(DefinedName("Rate", attr_text="Prices!$E$1"))
    ws.conditional_formatting.add(
        "B2:B4", CellIsRule(operator="greaterThan", formula=["$E$1*2"], fill=PatternFill("solid", fgColor="FFC7CE")))
    dv = DataValidation(type="whole", operator="between", formula1="0", formula2="$E$1*10")
    dv.add("C2:C4")
    ws.add_data_validation(dv)
    ws["A3"].hyperlink = "https://example.com/cake"
    ws["A3"].comment = Comment("Best seller", "anna")
    ws.auto_filter.ref = "A1:C4"
    ws.print_area = "A1:C6"
    chart = BarChart()
    chart.add_data(Reference(ws, min_col=2, min_row=1, max_row=4), titles_from_data=True)
    chart.set_categories(Reference(ws, min_col=1, min_row=2, max_row=4))
    ws.add_chart(chart, "G2")
    wb.save(path)


def xlsxwriter_book(path):
    import xlsxwriter

    wb = xlsxwriter.Workbook(path)
    ws = wb.add_worksheet("Data")
    bold = wb.add_format({"bold": True, "border": 2})
    formats = {
        (1, 3): wb.add_format({"num_format": "dd/mm/yyyy"}),
        (2, 3): wb.add_format({"num_format": "yyyy-mm-dd hh:mm"}),
        (3, 3): wb.add_format({"num_format": "[$-419]d mmmm yyyy"}),
        (1, 4): wb.add_format({"num_format": "h:mm"}),
        (2, 4): wb.add_format({"num_format": "[h]:mm:ss"}),
        (3, 4): wb.add_format({"num_format": "hh:mm:ss"}),
    }
    for r, row in enumerate(ROWS):
        for c, value in enumerate(row):
            fmt = bold if r == 0 else formats.get((r, c))
            if value is None:
                continue
            if isinstance(value, (datetime.date, datetime.time)):
                if isinstance(value, datetime.time):
                    value = datetime.datetime.combine(datetime.date(1899, 12, 31), value)
                    value = (value - datetime.datetime(1899, 12, 31)).total_seconds() / 86400
                    ws.write_number(r, c, value, fmt)
                else:
                    ws.write_datetime(r, c, value, fmt)
            elif isinstance(value, str):
                ws.write_string(r, c, value, fmt)
            else:
                ws.write(r, c, value, fmt)
    ws.write_formula(1, 6, "=B2*C2", None, 25)
    ws.write_formula(2, 6, "=SUM(B2:B5)", None, 1012)
    ws.set_column(0, 0, 25)
    ws.set_column(5, 5, 40)
    ws.merge_range("A7:C8", "merged")
    wb.define_name("Quantities", "=Data!$B$2:$B$5")
    second = wb.add_worksheet("Second")
    second.write_string(0, 0, "on sheet two")
    second.write_number(1, 1, 3.25)
    wb.close()


def libreoffice_book(source, path):
    soffice = shutil.which("soffice") or shutil.which("libreoffice")
    if not soffice:
        print("LibreOffice not installed; libreoffice.xlsx left as it is")
        return
    with tempfile.TemporaryDirectory() as tmp:
        copy = os.path.join(tmp, "in.ods")
        # Through ODS, so that every part is LibreOffice's own.
        subprocess.run([soffice, "--headless", "--convert-to", "ods", "--outdir", tmp, source], check=True,
                       env=dict(os.environ, HOME=tmp))
        ods = os.path.join(tmp, os.path.splitext(os.path.basename(source))[0] + ".ods")
        os.rename(ods, copy)
        subprocess.run([soffice, "--headless", "--convert-to", "xlsx:Calc MS Excel 2007 XML", "--outdir", tmp, copy],
                       check=True, env=dict(os.environ, HOME=tmp))
        shutil.copy(os.path.join(tmp, "in.xlsx"), path)


if __name__ == "__main__":
    openpyxl_book(os.path.join(HERE, "openpyxl.xlsx"))
    references_book(os.path.join(HERE, "references.xlsx"))
    xlsxwriter_book(os.path.join(HERE, "xlsxwriter.xlsx"))
    libreoffice_book(os.path.join(HERE, "openpyxl.xlsx"), os.path.join(HERE, "libreoffice.xlsx"))
