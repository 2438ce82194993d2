#!/usr/bin/env python3
"""Delimited files shaped to exhaust time or memory, each at most 15 MB, fed to
`torquell import vehicles FILE --dry-run`; prints the time and peak memory of each run.

    bench/hostile_csv.py build/cli/torquell            the figures, as a Markdown table
    bench/hostile_csv.py --check build/cli/torquell    only that each is read or refused (ctest)

A run passes when the program reads the file (status 0) or refuses it in one sentence on
standard error (status 1); a signal, any other status or a second line of error fails it.
"""
import os
import subprocess
import sys
import tempfile
import time

LIMIT = 15 * 1024 * 1024


def named_header(columns):
    return b"a," * (columns - 1) + b"a\n"


def shapes():
    """(name, bytes): the outside probe first, then the other shapes a reader can be made to grow on."""
    yield "5 million named columns, 2 data rows", named_header(5_000_000) + b"1\n2\n"
    yield "5 million named columns, 50 data rows", named_header(5_000_000) + b"1\n" * 50
    yield "5 million empty header cells, 50 data rows", b"reg" + b"," * 5_000_000 + b"\n" + b"x\n" * 50
    yield "1,000 columns, 200,000 rows of one cell", b"reg" + b"," * 999 + b"\n" + b"x\n" * 200_000
    row = b"x," * 999 + b"x\n"
    yield "1-character cells to 15 MB (7.5 million)", named_header(1000) + row * ((LIMIT - 2000) // len(row))
    yield "just under 4 million cells", named_header(1000) + row * 3_999
    yield "wide and one-cell rows in turn", named_header(1000) + (row + b"x\n") * 3_990
    yield "padding delimiters to 15 MB", b"reg,owner\n" + (b"x,y" + b"," * 5000 + b"\n") * ((LIMIT - 100) // 5004)
    yield "one quoted field of 15 MB", b"reg\n\"" + b"a" * (LIMIT - 10) + b"\"\n"
    yield "doubled quotes to 15 MB", b"reg\n\"" + b'""' * ((LIMIT - 10) // 2) + b"\"\n"
    yield "quote left open over 15 MB", b"reg,owner\n\"" + b"a,b\n" * ((LIMIT - 20) // 4)
    yield "only line breaks", b"\n" * LIMIT
    yield "only delimiters", b"," * LIMIT
    yield "200,001 data rows", b"reg\n" + b"x\n" * 200_001
    ordinary = b"LEA-4512,Hamza Ali,0300 1234567,Toyota Corolla,2015,white,petrol,notes\n"
    count = min(200_000, (LIMIT - 200) // len(ordinary))
    yield f"{count:,} ordinary rows of 8 columns", \
        b"reg,owner,phone,model,year,colour,fuel,notes\n" + ordinary * count
    # Text in other encodings, in lines long enough to stay under the row limit.
    latin = "Müller,José Pérez,“quoted” – dash … Ærø,Straße 5 Façade Œuvre Zoë naïve crème brûlée\n".encode("cp1252")
    yield "15 MB of Windows-1252", b"reg,owner,notes,street\n" + latin * ((LIMIT - 40) // len(latin))
    japanese = "山田太郎,東京都千代田区丸の内一丁目,03-1234-5678,ブレーキの異音とオイル交換、タイヤの空気圧点検\n".encode("cp932")
    yield "15 MB of Shift_JIS", b"reg,owner,phone\n" + japanese * ((LIMIT - 40) // len(japanese))
    utf8 = "Müller,José Pérez,Straße 5 Façade Œuvre Zoë naïve crème brûlée, “quoted” – dash\n".encode("utf-8")
    yield "15 MB of UTF-8, one stray byte at the end", b"reg,owner,street\n" + utf8 * ((LIMIT - 40) // len(utf8)) + b"\x92\n"
    yield "15 MB of invalid UTF-8 sequences", b"reg\n" + b"\xC3\x28" * ((LIMIT - 10) // 2)
    line = "LEA-4512,Hamza Ali Khan,Toyota Corolla 2015\n"
    yield "UTF-16 without a mark, 15 MB", ("reg,owner,model\n" + line * ((LIMIT // 2 - 40) // len(line))).encode("utf-16-le")


def run(torquell, data, path):
    started = time.monotonic()
    child = subprocess.Popen([torquell, "--data-dir", data, "import", "vehicles", path, "--dry-run"],
                             stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    err = child.stderr.read().decode("utf-8", "replace")
    _, status, usage = os.wait4(child.pid, 0)
    child.returncode = os.waitstatus_to_exitcode(status)
    return child.returncode, err.strip(), time.monotonic() - started, usage.ru_maxrss / 1024  # KiB


def main():
    args = sys.argv[1:]
    check = "--check" in args
    args = [a for a in args if a != "--check"]
    if len(args) != 1:
        sys.exit(__doc__)
    torquell = os.path.abspath(args[0])
    failures = []
    with tempfile.TemporaryDirectory() as work:
        data = os.path.join(work, "data")
        path = os.path.join(work, "shape.csv")
        if not check:
            print("| Shape | Size | Outcome | Time | Peak memory |")
            print("|---|---:|---|---:|---:|")
        for name, content in shapes():
            assert len(content) <= LIMIT, name
            with open(path, "wb") as f:
                f.write(content)
            status, err, seconds, peak = run(torquell, data, path)
            if status == 0:
                outcome = "read"
            elif status == 1 and err and "\n" not in err:
                outcome = "refused: " + err
            else:
                outcome = f"FAILED (status {status}): {err[-300:]}"
                failures.append(name)
            if check:
                print(f"{name}: {outcome}")
            else:
                print(f"| {name} | {len(content) / 1048576:.1f} MiB | {outcome} | {seconds:.2f} s | {peak:.0f} MiB |")
    if failures:
        sys.exit("crashed or failed: " + ", ".join(failures))


if __name__ == "__main__":
    main()
