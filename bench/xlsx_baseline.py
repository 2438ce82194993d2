#!/usr/bin/env python3
"""The openpyxl side of bench_xlsx: reads the first worksheet of a workbook in read-only mode into
lists of values, as an import would, and prints: milliseconds, rows, peak resident KiB, and the
first data row. Run by bench_xlsx with Debian's /usr/bin/python3 (python3-openpyxl)."""
import resource
import sys
import time

from openpyxl import load_workbook

start = time.perf_counter()
book = load_workbook(sys.argv[1], read_only=True, data_only=True)
rows = [list(row) for row in book.worksheets[0].iter_rows(values_only=True)]
rows = [row for row in rows if any(v is not None and str(v).strip() for v in row)]
book.close()
ms = (time.perf_counter() - start) * 1000
peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
print("%.2f %d %d" % (ms, len(rows), peak))
print("|".join("" if v is None else str(v) for v in rows[1]) if len(rows) > 1 else "")
