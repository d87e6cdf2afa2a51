#!/usr/bin/python3
"""Writes the buyer's price list that bench_import reads, with openpyxl: one row per code of
CODES_FILE (one code a line) for the store STORE, a heading row first.

Columns: A code, B store, C/D new normal prices 1 and 2, E the 50 000 price, F the 70 000 price,
G flag 1, H ABC, I note.

    make_import_workbook.py OUT.xlsx CODES_FILE STORE"""

import sys


def main(out, codes_file, store):
    import openpyxl
    with open(codes_file, encoding="utf-8") as f:
        codes = [int(line) for line in f if line.strip()]
    # Written as it goes, so that a list of a million rows needs no memory of its own.
    wb = openpyxl.Workbook(write_only=True)
    ws = wb.create_sheet("Lista")
    ws.append(["Código", "Empresa", "Preço 1", "Preço 2", "Preço 50", "Preço 70", "Flag 1", "ABC", "Obs"])
    for i, code in enumerate(codes):
        price = 10 + (i % 500) * 0.37
        ws.append([code, store if i % 10 else store.lower() + " ", round(price, 2), round(price * 0.95, 2),
                   round(price * 0.9, 2), round(price * 0.85, 2), i % 7, "ABC"[i % 3], "lista %d" % (i % 40)])
    wb.save(out)
    return 0


if __name__ == "__main__":
    if len(sys.argv) != 4:
        sys.stderr.write(__doc__)
        sys.exit(2)
    sys.exit(main(*sys.argv[1:]))
