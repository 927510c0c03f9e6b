#!/usr/bin/env python3
"""Reads XLSX workbooks with openpyxl and prints what the export tests check, as JSON."""
import json
import sys

import openpyxl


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


def read(path):
    book = openpyxl.load_workbook(path)
    sheets = []
    for sheet in book.worksheets:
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
            "max_row": sheet.max_row,
            "max_column": sheet.max_column,
            "rows": rows,
        })
    return {"title": book.properties.title, "sheets": sheets}


if __name__ == "__main__":
    # One workbook per argument, read in one run: starting Python is the slow part.
    json.dump([read(path) for path in sys.argv[1:]], sys.stdout, ensure_ascii=False)
