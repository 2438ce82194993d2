#!/usr/bin/env python3
"""Writes the benchmark workbook: a header and ROWS-1 rows of 8 columns as a workshop's job list
(text, a registration, a date cell, numbers, a boolean), with xlsxwriter's shared strings.

    /usr/bin/python3 bench/make_xlsx.py ROWS OUT.xlsx     (Debian python3-xlsxwriter)
"""
import datetime
import sys

import xlsxwriter

rows, out = int(sys.argv[1]), sys.argv[2]
book = xlsxwriter.Workbook(out)
sheet = book.add_worksheet("Jobs")
date = book.add_format({"num_format": "yyyy-mm-dd"})
sheet.write_row(0, 0, ["Customer", "Registration", "Visit", "Mileage", "Amount", "Paid", "Mechanic", "Work"])
start = datetime.date(2020, 1, 1)
mechanics = ["Ali", "Zoë", "Bilal", "Sara"]
for r in range(1, rows):
    sheet.write_string(r, 0, "Customer %d" % (r % 5000))
    sheet.write_string(r, 1, "LEA-%04d" % (r % 9000))
    sheet.write_datetime(r, 2, start + datetime.timedelta(days=r % 1500), date)
    sheet.write_number(r, 3, 10000 + r)
    sheet.write_number(r, 4, (r % 997) * 1.25)
    sheet.write_boolean(r, 5, r % 3 == 0)
    sheet.write_string(r, 6, mechanics[r % 4])
    sheet.write_string(r, 7, "Oil change" if r % 2 else "Brakes")
book.close()
