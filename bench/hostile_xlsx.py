#!/usr/bin/env python3
"""Small workbooks of hostile shapes (a cell far to the right, one huge shared string used
everywhere, a header wider than its rows, deep nesting, a compression bomb), each read once into
an import sheet by `bench_xlsx --sheet` in its own process: prints its size, the time, the peak memory and what
became of it. With --seeds DIR it also writes those under 64 KiB there (the fuzz seed corpus), but for the two
that are slow to read under the sanitizers.

    python3 bench/hostile_xlsx.py build/bench/bench_xlsx [--seeds tests/fuzz/seeds/zip_inflate_fuzz]
"""
import io
import os
import subprocess
import sys
import tempfile
import zipfile

WORKBOOK = ('<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" '
            'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">'
            '<sheets><sheet name="S" sheetId="1" r:id="rId1"/></sheets></workbook>')
RELS = ('<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
        '<Relationship Id="rId1" Target="worksheets/sheet1.xml"/></Relationships>')


def workbook(rows, strings=None):
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED, compresslevel=9) as z:
        z.writestr("xl/workbook.xml", WORKBOOK)
        z.writestr("xl/_rels/workbook.xml.rels", RELS)
        if strings is not None:
            z.writestr("xl/sharedStrings.xml", "<sst>" + strings + "</sst>")
        z.writestr("xl/worksheets/sheet1.xml", "<worksheet><sheetData>" + rows + "</sheetData></worksheet>")
    return out.getvalue()


def far_right(count):
    return "".join('<row r="%d"><c r="A%d" t="inlineStr"><is><t>a</t></is></c><c r="XFD%d" t="inlineStr"><is><t>z</t></is></c></row>'
                   % (r, r, r) for r in range(1, count + 1))


def shapes():
    huge = "<si><t>" + "x" * 10_000_000 + "</t></si>"
    return [
        ("2,000 rows, one cell far to the right (XFD)", workbook(far_right(2000))),
        ("the same with 200,000 rows", workbook(far_right(200000))),
        ("one 10 MB shared string used in 100 cells", workbook('<row><c t="s"><v>0</v></c></row>' * 100, huge)),
        ("the same in 2,000 cells", workbook('<row><c t="s"><v>0</v></c></row>' * 2000, huge)),
        ("one 4 MB shared string in 100 cells", workbook('<row><c t="s"><v>0</v></c></row>' * 100, "<si><t>" + "x" * 4_000_000 + "</t></si>")),
        ("a 1,000-column header over 200,000 short rows",
         workbook('<row><c><v>h</v></c><c r="ALL1"><v>h</v></c></row>' + '<row><c><v>1</v></c></row>' * 199999)),
        ("elements two million deep", None, workbook("<b>" * 2_000_000 + "</b>" * 2_000_000)),
        ("two million distinct element names", workbook("".join("<e%d/>" % i for i in range(2_000_000)))),
        ("a million empty shared strings", workbook('<row><c t="s"><v>999999</v></c></row>', "<si/>" * 1_000_000)),
        ("a worksheet of 256 MiB of spaces", workbook("<row><c><v>1</v></c></row>" + " " * (256 * 1024 * 1024 - 100))),
        ("4,000 rows 1,000 cells wide", None, workbook(("<row>" + "<c/>" * 999 + "<c><v>1</v></c></row>") * 4000)),
    ]


def write(work, seeds):
    for number, shape in enumerate(shapes()):
        label, data = shape[0], shape[-1]
        with open(os.path.join(work, "shape%d.xlsx" % number), "wb") as f:
            f.write(data)
        with open(os.path.join(work, "shape%d.label" % number), "w") as f:
            f.write(label)
        if seeds and len(data) <= 65536 and len(shape) == 2:
            with open(os.path.join(seeds, "hostile-%d.xlsx" % number), "wb") as f:
                f.write(data)


def main():
    if sys.argv[1] == "--write":
        write(sys.argv[2], sys.argv[3] if len(sys.argv) > 3 else None)
        return
    reader = sys.argv[1]
    seeds = sys.argv[sys.argv.index("--seeds") + 1] if "--seeds" in sys.argv else None
    print("| Shape | File | Time (ms) | Peak memory (MiB) | Outcome |")
    print("|---|---:|---:|---:|---|")
    with tempfile.TemporaryDirectory() as work:
        # Made in a process of their own: a child's peak memory starts from its parent's.
        subprocess.run([sys.executable, __file__, "--write", work] + ([seeds] if seeds else []), check=True)
        number = 0
        while os.path.exists(os.path.join(work, "shape%d.xlsx" % number)):
            path = os.path.join(work, "shape%d.xlsx" % number)
            label = open(os.path.join(work, "shape%d.label" % number)).read()
            data_size = os.path.getsize(path)
            number += 1
            run = subprocess.run([reader, "--sheet", path], capture_output=True, text=True)
            lines = run.stdout.splitlines()
            if run.returncode != 0 or not lines:
                print("| %s | %d KB | | | **crashed (%d)** |" % (label, data_size // 1000, run.returncode))
                continue
            ms, rows, peak = lines[0].split()
            outcome = lines[1] if len(lines) > 1 and lines[1].startswith("refused") else "read, %s rows" % rows
            print("| %s | %d KB | %.0f | %.0f | %s |" % (label, data_size // 1000, float(ms), int(peak) / 1024, outcome))


main()
