#!/usr/bin/python3
# SPDX-License-Identifier: LicenseRef-Korvane
# SPDX-FileCopyrightText: Korvane developers
"""An independent reader for the writer tests.

describe FILE: prints, per sheet, its name, cell values, bold flags, border styles and column widths as JSON.
compare A B SHEET REF: prints the cells whose values differ between A and B, leaving out SHEET!REF.
references FILE: prints the defined names and, per sheet, the places named besides cells (formats,
validations, links, notes, filter, print area, chart ranges) as JSON.
"""
import datetime
import json
import sys

import openpyxl


def plain(value):
    if isinstance(value, (datetime.datetime, datetime.date, datetime.time)):
        return value.isoformat()
    return value


def describe(path):
    wb = openpyxl.load_workbook(path)
    out = []
    for ws in wb.worksheets:
        cells = []
        for row in ws.iter_rows():
            for c in row:
                if c.value is None:
                    continue
                b = c.border
                cells.append({"ref": c.coordinate, "value": plain(c.value), "bold": bool(c.font.b),
                              "borders": [b.left.style, b.right.style, b.top.style, b.bottom.style],
                              "format": c.number_format})
        widths = {k: v.width for k, v in ws.column_dimensions.items() if v.customWidth}
        out.append({"name": ws.title, "cells": cells, "widths": widths,
                    "merged": sorted(str(r) for r in ws.merged_cells.ranges)})
    print(json.dumps(out, ensure_ascii=False, sort_keys=True))


def defined_names(wb):
    names = wb.defined_names
    if hasattr(names, "definedName"):
        return sorted(d.name for d in names.definedName)
    return sorted(names)


def compare(a, b, sheet, ref):
    wa = openpyxl.load_workbook(a)
    wb = openpyxl.load_workbook(b)
    diffs = []
    if wa.sheetnames != wb.sheetnames:
        diffs.append("sheets %s %s" % (wa.sheetnames, wb.sheetnames))
    for name in wa.sheetnames:
        sa, sb = wa[name], wb[name]
        refs = set()
        for ws in (sa, sb):
            for row in ws.iter_rows():
                for c in row:
                    if c.value is not None:
                        refs.add(c.coordinate)
        for r in sorted(refs):
            if name == sheet and r == ref:
                continue
            ca, cb = sa[r], sb[r]
            if plain(ca.value) != plain(cb.value) or ca.number_format != cb.number_format or ca.font.b != cb.font.b \
                    or ca.fill.fgColor.rgb != cb.fill.fgColor.rgb or ca.border.left.style != cb.border.left.style:
                diffs.append("%s!%s %r %r" % (name, r, plain(ca.value), plain(cb.value)))
        if sorted(map(str, sa.merged_cells.ranges)) != sorted(map(str, sb.merged_cells.ranges)):
            diffs.append("%s merged" % name)
        for k, v in sa.column_dimensions.items():
            if v.width != sb.column_dimensions[k].width:
                diffs.append("%s width %s" % (name, k))
        if sa.freeze_panes != sb.freeze_panes:
            diffs.append("%s panes" % name)
    if defined_names(wa) != defined_names(wb):
        diffs.append("defined names")
    print(json.dumps(diffs))


def references(path):
    """Prints what the workbook says about places besides its cells, sheet by sheet."""
    wb = openpyxl.load_workbook(path)
    out = {"names": {d.name: d.attr_text for d in wb.defined_names.definedName}, "sheets": {}}
    for ws in wb.worksheets:
        links, notes = {}, {}
        for row in ws.iter_rows():
            for c in row:
                if c.hyperlink is not None:
                    links[c.coordinate] = c.hyperlink.target
                if c.comment is not None:
                    notes[c.coordinate] = c.comment.text
        out["sheets"][ws.title] = {
            "formats": [[str(cf.sqref), [f for rule in cf.rules for f in rule.formula]]
                        for cf in ws.conditional_formatting],
            "validations": [[str(dv.sqref), dv.formula1, dv.formula2] for dv in ws.data_validations.dataValidation],
            "links": links,
            "notes": notes,
            "filter": ws.auto_filter.ref,
            "printArea": ws.print_area,
            "charts": [[s.val.numRef.f, s.cat.strRef.f if s.cat.strRef else s.cat.numRef.f]
                       for chart in ws._charts for s in chart.series],
            "chartAnchors": [[chart.anchor._from.row, chart.anchor._from.col] for chart in ws._charts],
        }
    print(json.dumps(out))


if __name__ == "__main__":
    if sys.argv[1] == "describe":
        describe(sys.argv[2])
    elif sys.argv[1] == "references":
        references(sys.argv[2])
    else:
        compare(sys.argv[2], sys.argv[3], sys.argv[4], sys.argv[5])
