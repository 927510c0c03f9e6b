#!/usr/bin/env python3
"""Reads XLSX workbooks with openpyxl and prints what the export tests check, as JSON.

With --members first, prints instead the unpacked files of each workbook: name to
contents, each byte as one character (Latin-1), for comparing workbooks byte for byte.
"""
import json
import sys
import zipfile

import openpyxl
from openpyxl.packaging.workbook import WorkbookPackage
from openpyxl.xml.functions import fromstring


def cell_info(cell):
    return {
        "value": cell.value,
        "type": cell.data_type,
        "bold": bool(cell.font.b),
        "italic": bool(cell.font.i),
        "underline": cell.font.u,
        "wrap": bool(cell.alignment.wrap_text),
        "horizontal": cell.alignment.horizontal,
        "vertical": cell.alignment.vertical,
    }


def filter_names(path):
    """The hidden filter name of each sheet, by sheet index, as spreadsheet programs read
    it. openpyxl drops these names when it loads a workbook, so workbook.xml is parsed
    on its own here."""
    with zipfile.ZipFile(path) as archive:
        package = WorkbookPackage.from_tree(fromstring(archive.read("xl/workbook.xml")))
    names = {}
    for name in package.definedNames.definedName:
        if name.name == "_xlnm._FilterDatabase":
            # openpyxl leaves a quoted sheet name's doubled apostrophes doubled.
            names[name.localSheetId] = {
                "text": name.attr_text,
                "destinations": [[sheet.replace("''", "'"), ref] for sheet, ref in name.destinations],
            }
    return names


def read(path):
    book = openpyxl.load_workbook(path)
    filters = filter_names(path)
    sheets = []
    for index, sheet in enumerate(book.worksheets):
        rows = []
        for r in range(1, sheet.max_row + 1):
            dimension = sheet.row_dimensions[r]
            # A row without a height of its own has the sheet's default height.
            rows.append({
                "height": dimension.height if dimension.customHeight else sheet.sheet_format.defaultRowHeight,
                "custom_height": bool(dimension.customHeight),
                "outline": dimension.outline_level,
                "cells": [cell_info(sheet.cell(row=r, column=c)) for c in range(1, 10)],
            })
        sheets.append({
            "name": sheet.title,
            "widths": [sheet.column_dimensions[chr(ord("A") + c)].width for c in range(9)],
            "freeze": sheet.freeze_panes,
            "filter": sheet.auto_filter.ref,
            "filter_name": filters.get(index),
            "summary_below": sheet.sheet_properties.outlinePr.summaryBelow
            if sheet.sheet_properties.outlinePr is not None else None,
            "print": {
                "orientation": sheet.page_setup.orientation,
                "fit_to_page": bool(sheet.sheet_properties.pageSetUpPr is not None
                                    and sheet.sheet_properties.pageSetUpPr.fitToPage),
                # Absent, each is 1 (the file format's default).
                "fit_width": 1 if sheet.page_setup.fitToWidth is None else int(sheet.page_setup.fitToWidth),
                "fit_height": 1 if sheet.page_setup.fitToHeight is None else int(sheet.page_setup.fitToHeight),
                "title_rows": sheet.print_title_rows,
            },
            "max_row": sheet.max_row,
            "max_column": sheet.max_column,
            "rows": rows,
        })
    return {"title": book.properties.title, "sheets": sheets}


def members(path):
    with zipfile.ZipFile(path) as archive:
        return {name: archive.read(name).decode("latin-1") for name in archive.namelist()}


if __name__ == "__main__":
    # One workbook per argument, read in one run: starting Python is the slow part.
    if sys.argv[1:2] == ["--members"]:
        json.dump([members(path) for path in sys.argv[2:]], sys.stdout)
    else:
        json.dump([read(path) for path in sys.argv[1:]], sys.stdout, ensure_ascii=False)
