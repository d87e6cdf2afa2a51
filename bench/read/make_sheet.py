#!/usr/bin/python3
"""Writes the read benchmark's workbook with openpyxl: a header and ROWS rows laid out like a
buyer's price list (code, store, six prices, six flags, ABC, observation, origin)."""
import random
import sys

import openpyxl

path, rows = sys.argv[1], int(sys.argv[2])
random.seed(7)
wb = openpyxl.Workbook()
ws = wb.active
ws.title = "Lista"
ws.append(["Código", "Empresa"] + ["Preço %d" % k for k in range(1, 7)] + ["Flag %d" % k for k in range(1, 7)]
          + ["ABC", "Obs", "Origem"])
stores = ["KORVANE", "VELDRA", " korvane ", "PELUVA"]
for i in range(rows):
    price = round(random.uniform(5, 900), 2)
    ws.append([1000000 + i, stores[i % len(stores)]]
              + [round(price * (1 + k / 20), 2) for k in range(6)]
              + [random.choice("SN") for _ in range(6)]
              + [random.choice("ABC"), "Promoção %d" % (i % 97), i % 3])
wb.save(path)
