#!/usr/bin/env python3
"""Baseline for bench_import: pandas reading the same CSV bytes, in the same benchmark run.

Started once by bench_import, which sends one command per line on standard input and reads one
answer line per command, so the two sides alternate repetition by repetition:

    load <file.csv>   read the file's bytes into memory (untimed)
    read              pandas.read_csv(dtype=str) over those bytes in memory

Answers are "ok <elapsed ms> <cpu ms> <rows> <columns> <characters>" (characters: the length of
every cell text, to check both sides read the same) or "error <text>".
"""

import io
import sys
import time

import pandas


def main():
    data = b""
    frame = None
    for line in sys.stdin:
        parts = line.rstrip("\n").split(" ", 1)
        try:
            if parts[0] == "load":
                with open(parts[1], "rb") as f:
                    data = f.read()
                answer = "ok 0 0 0 0 0"
            elif parts[0] == "read":
                frame = None  # the previous result freed before the timed read, as on the other side
                wall, cpu = time.perf_counter(), time.process_time()
                frame = pandas.read_csv(io.BytesIO(data), dtype=str)
                wall, cpu = time.perf_counter() - wall, time.process_time() - cpu
                chars = sum(int(frame[c].str.len().sum()) for c in frame.columns)
                answer = "ok %.3f %.3f %d %d %d" % (wall * 1e3, cpu * 1e3, len(frame), len(frame.columns), chars)
            else:
                answer = "error unknown command " + parts[0]
        except Exception as e:  # reported to the runner, which stops
            answer = "error " + repr(e).replace("\n", " ")
        print(answer, flush=True)


if __name__ == "__main__":
    main()
