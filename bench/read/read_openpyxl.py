#!/usr/bin/python3
"""The import's reading with openpyxl in read-only mode: rows below the header, the first 17
columns, up to the first blank code. Prints the median of ROUNDS runs in milliseconds."""
import statistics
import sys
import time

import openpyxl

path, rounds = sys.argv[1], int(sys.argv[2])
times = []
for _ in range(rounds):
    start = time.perf_counter()
    wb = openpyxl.load_workbook(path, read_only=True, data_only=True)
    ws = wb.worksheets[0]
    rows = 0
    checksum = 0.0
    for row in ws.iter_rows(min_row=2, max_col=17, values_only=True):
        rows += 1
        for v in row:
            if isinstance(v, (int, float)):
                checksum += v
            elif isinstance(v, str):
                checksum += len(v)
        if row[0] is None or str(row[0]).strip() == "":
            break
    wb.close()
    times.append((time.perf_counter() - start) * 1000)
print("%.3f %d %.2f" % (statistics.median(times), rows, checksum))
