# SPDX-License-Identifier: LicenseRef-Korvane
# SPDX-FileCopyrightText: Korvane developers
"""Writes a workbook described by JSON on stdin, or dumps a workbook as JSON, with openpyxl
(or, for write-xlsxwriter, with XlsxWriter: another producer of the same cells).

write OUT.xlsx   stdin: {"sheets": [{"title": "...", "cells": [[ref, kind, value], ...]}]}
                 kinds: text, number, formula, error, date, datetime, time, bool
dump IN.xlsx     stdout: sheets in order with every stored cell, its kind, value, font and borders
"""
import datetime
import json
import sys

import openpyxl


def write(path):
    spec = json.load(sys.stdin)
    wb = openpyxl.Workbook()
    wb.remove(wb.active)
    for sheet in spec["sheets"]:
        ws = wb.create_sheet(sheet["title"])
        for ref, kind, value in sheet["cells"]:
            cell = ws[ref]
            if kind in ("text", "number", "bool"):
                cell.value = value
            elif kind == "formula":
                cell.value = value
            elif kind == "error":
                cell.value = value
                cell.data_type = "e"
            elif kind == "date":
                cell.value = datetime.date.fromisoformat(value)
            elif kind == "datetime":
                cell.value = datetime.datetime.fromisoformat(value)
            elif kind == "time":
                cell.value = datetime.time.fromisoformat(value)
            else:
                raise ValueError(kind)
    wb.save(path)


def write_xlsxwriter(path):
    import xlsxwriter
    from openpyxl.utils.cell import coordinate_from_string, column_index_from_string

    spec = json.load(sys.stdin)
    wb = xlsxwriter.Workbook(path)
    date_format = wb.add_format({"num_format": "yyyy-mm-dd"})
    for sheet in spec["sheets"]:
        ws = wb.add_worksheet(sheet["title"])
        for ref, kind, value in sheet["cells"]:
            letters, number = coordinate_from_string(ref)
            row, col = number - 1, column_index_from_string(letters) - 1
            if kind == "text":
                ws.write_string(row, col, value)
            elif kind == "number":
                ws.write_number(row, col, value)
            elif kind == "bool":
                ws.write_boolean(row, col, value)
            elif kind == "formula":
                ws.write_formula(row, col, value, None, 7)
            elif kind == "date":
                ws.write_datetime(row, col, datetime.datetime.fromisoformat(value), date_format)
            else:
                raise ValueError(kind)
    wb.close()


def side(border_side):
    return border_side.style if border_side is not None else None


def reference(ref):
    if ref is None:
        return None
    return (ref.numRef or ref.strRef).f if hasattr(ref, "numRef") else ref.strRef.f


def chart_of(chart):
    """What a spreadsheet program draws from: the kind, the cells of each series, the place."""
    title = None
    if chart.title is not None and chart.title.tx is not None and chart.title.tx.rich is not None:
        title = "".join(r.t for p in chart.title.tx.rich.p for r in (p.r or []))
    anchor = chart.anchor
    return {
        "kind": chart.tagname,
        "barDir": getattr(chart, "barDir", None),
        "title": title,
        "series": [{"name": s.tx.strRef.f if s.tx is not None and s.tx.strRef is not None else None,
                    "categories": reference(s.cat),
                    "values": reference(s.val)} for s in chart.series],
        "from": [anchor._from.col, anchor._from.row],
        "to": [anchor.to.col, anchor.to.row],
    }


def dump(path):
    wb = openpyxl.load_workbook(path)
    out = {"sheets": []}
    for ws in wb.worksheets:
        cells = []
        for row in ws.iter_rows():
            for cell in row:
                if cell.value is None and not cell.has_style:
                    continue
                b = cell.border
                cells.append({
                    "ref": cell.coordinate,
                    "type": cell.data_type,
                    "value": cell.value,
                    "bold": bool(cell.font.b),
                    "borders": [side(b.top), side(b.bottom), side(b.left), side(b.right)],
                    "format": cell.number_format,
                    "fill": cell.fill.fill_type,
                })
        widths = {key: dim.width for key, dim in ws.column_dimensions.items() if dim.customWidth}
        out["sheets"].append({"title": ws.title, "cells": cells, "widths": widths,
                              "charts": [chart_of(c) for c in ws._charts]})
    json.dump(out, sys.stdout, ensure_ascii=False, default=str)


if __name__ == "__main__":
    {"write": write, "write-xlsxwriter": write_xlsxwriter, "dump": dump}[sys.argv[1]](sys.argv[2])
