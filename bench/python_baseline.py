#!/usr/bin/env python3
"""Baselines for bench_documents, run beside it in the same benchmark run.

Started once by bench_documents, which sends one command per line on standard input and reads one
answer line per command, so the two sides alternate repetition by repetition:

    load-report <file.json>   load-invoice <file.json>   load-csv <file.json>   (untimed set-up)
    report | invoice          compose the loaded document as a PDF with ReportLab, in memory
    csv                       write the loaded rows with csv.writer, in memory, as UTF-8 bytes
    save-pdf <name> <path>    write the last PDF of that kind to a file (for checking)
    save-csv <path>           write the last CSV bytes to a file (for checking)

Answers are "ok <elapsed ms> <cpu ms> <bytes> <pages>" or "error <text>".

The PDFs use the same TrueType files as the program (Public Sans regular and bold, embedded as
subsets by ReportLab), the same page size, margins, font sizes and colours, the same letterhead and
footer on every page ("Page x of n"), and a table with the same cells, column widths proportional
to the widest cell and the heading repeated on every page. Table cells are plain strings (one line
each), which ReportLab lays out faster than wrapping paragraphs.
"""

import csv
import datetime
import io
import json
import os
import re
import sys
import time

from reportlab.lib import colors
from reportlab.lib.pagesizes import A4
from reportlab.pdfbase import pdfmetrics
from reportlab.pdfbase.ttfonts import TTFont
from reportlab.pdfgen import canvas as pdfcanvas
from reportlab.platypus import LongTable, SimpleDocTemplate, Spacer, Table, TableStyle

PAGE_W, PAGE_H = A4
LEFT, TOP, RIGHT, BOTTOM = 36, 36, 36, 30
CONTENT_W = PAGE_W - LEFT - RIGHT
GREY = colors.HexColor("#667085")
ACCENT = colors.HexColor("#0B6E99")
LIGHT_RULE = colors.HexColor("#D0D8E2")
REGULAR, BOLD = "PublicSans", "PublicSans-Bold"


def register_fonts(folder):
    pdfmetrics.registerFont(TTFont(REGULAR, os.path.join(folder, "PublicSans-Regular.ttf")))
    pdfmetrics.registerFont(TTFont(BOLD, os.path.join(folder, "PublicSans-Bold.ttf")))


def numbered_canvas(footer):
    """A canvas that knows the page count when it draws each page's footer."""

    class NumberedCanvas(pdfcanvas.Canvas):
        def __init__(self, *args, **kwargs):
            super().__init__(*args, **kwargs)
            self._pages = []

        def showPage(self):
            self._pages.append(dict(self.__dict__))
            self._startPage()

        def save(self):
            count = len(self._pages)
            for state in self._pages:
                self.__dict__.update(state)
                self.setFont(REGULAR, 8)
                self.setFillColor(GREY)
                if footer:
                    self.drawString(LEFT, BOTTOM + 2, footer)
                self.drawRightString(PAGE_W - RIGHT, BOTTOM + 2, "Page %d of %d" % (self._pageNumber, count))
                super().showPage()
            super().save()

    return NumberedCanvas


def letterhead_painter(doc, head):
    def paint(canvas, _template):
        canvas.saveState()
        y = PAGE_H - TOP
        canvas.setFillColor(colors.black)
        canvas.setFont(BOLD, 16)
        canvas.drawString(LEFT, y - 16, head["business"] or "Your business name")
        line = y - 16
        canvas.setFont(REGULAR, 9)
        canvas.setFillColor(GREY)
        for text in (head["address"], head["phone"]):
            if text:
                line -= 12
                canvas.drawString(LEFT, line, text)
        right = y
        x = PAGE_W - RIGHT
        if doc["title"]:
            right -= 14
            canvas.setFont(BOLD, 13)
            canvas.setFillColor(ACCENT)
            canvas.drawRightString(x, right, doc["title"].upper())
        if doc["number"]:
            right -= 13
            canvas.setFont(REGULAR, 10)
            canvas.setFillColor(colors.black)
            canvas.drawRightString(x, right, doc["number"])
        if doc["dateText"]:
            right -= 12
            canvas.setFont(REGULAR, 9)
            canvas.setFillColor(GREY)
            canvas.drawRightString(x, right, doc["dateText"])
        rule = min(line, right) - 10
        canvas.setStrokeColor(ACCENT)
        canvas.setLineWidth(2)
        canvas.line(LEFT, rule, PAGE_W - RIGHT, rule)
        canvas.restoreState()

    return paint


def column_widths(table):
    """Proportional to each column's widest cell, filling the text width."""
    n = len(table["headings"])
    natural = [pdfmetrics.stringWidth(h, BOLD, 9) for h in table["headings"]]
    rows = table["rows"] + ([table["totalsRow"]] if table.get("totalsRow") else [])
    for row in rows:
        for i in range(min(n, len(row))):
            w = pdfmetrics.stringWidth(row[i], REGULAR, 9)
            if w > natural[i]:
                natural[i] = w
    natural = [min(w + 10, CONTENT_W) for w in natural]
    total = sum(natural) or 1
    return [CONTENT_W * w / total for w in natural]


def compose(doc, head):
    out = io.BytesIO()
    template = SimpleDocTemplate(out, pagesize=A4, leftMargin=LEFT, rightMargin=RIGHT, topMargin=TOP + 62,
                                 bottomMargin=BOTTOM + 20, title=doc["title"], creator="Torquell")
    story = []
    if doc["infoRows"]:
        info = Table([[label, value] for label, value in doc["infoRows"]], colWidths=[120, CONTENT_W - 120])
        info.setStyle(TableStyle([("FONT", (0, 0), (-1, -1), REGULAR, 10), ("TEXTCOLOR", (0, 0), (0, -1), GREY),
                                  ("LEFTPADDING", (0, 0), (-1, -1), 0), ("TOPPADDING", (0, 0), (-1, -1), 2),
                                  ("BOTTOMPADDING", (0, 0), (-1, -1), 2)]))
        story.append(info)
    for table in doc["tables"]:
        rows = [table["headings"]] + table["rows"] + ([table["totalsRow"]] if table.get("totalsRow") else [])
        style = [("FONT", (0, 0), (-1, 0), BOLD, 9), ("FONT", (0, 1), (-1, -1), REGULAR, 9),
                 ("TEXTCOLOR", (0, 0), (-1, 0), colors.white), ("BACKGROUND", (0, 0), (-1, 0), ACCENT),
                 ("LINEBELOW", (0, 1), (-1, -1), 0.5, LIGHT_RULE), ("LEFTPADDING", (0, 0), (-1, -1), 5),
                 ("RIGHTPADDING", (0, 0), (-1, -1), 5), ("TOPPADDING", (0, 0), (-1, -1), 4),
                 ("BOTTOMPADDING", (0, 0), (-1, -1), 4)]
        for column in table["rightAligned"]:
            style.append(("ALIGN", (column, 0), (column, -1), "RIGHT"))
        story.append(Spacer(1, 10))
        grid = LongTable(rows, colWidths=column_widths(table), repeatRows=1)
        grid.setStyle(TableStyle(style))
        story.append(grid)
    if doc["totalsRows"]:
        totals = Table([[label, value] for label, value in doc["totalsRows"]], colWidths=[140, 84], hAlign="RIGHT")
        totals.setStyle(TableStyle([("FONT", (0, 0), (0, -1), REGULAR, 10), ("FONT", (1, 0), (1, -1), BOLD, 10),
                                    ("ALIGN", (1, 0), (1, -1), "RIGHT"), ("BOX", (0, 0), (-1, -1), 1, LIGHT_RULE),
                                    ("TOPPADDING", (0, 0), (-1, -1), 2), ("BOTTOMPADDING", (0, 0), (-1, -1), 2)]))
        story += [Spacer(1, 12), totals]
    if doc["note"]:
        note = Table([[doc["note"]]], colWidths=[CONTENT_W])
        note.setStyle(TableStyle([("FONT", (0, 0), (-1, -1), REGULAR, 9), ("TEXTCOLOR", (0, 0), (-1, -1), GREY),
                                  ("LEFTPADDING", (0, 0), (-1, -1), 0)]))
        story += [Spacer(1, 14), note]
    labels = doc["signatureLabels"]
    if labels:
        gap = CONTENT_W - 150 * len(labels)
        cells, widths = [], []
        for i, label in enumerate(labels):
            cells.append(label)
            widths.append(150)
            if i + 1 < len(labels):
                cells.append("")
                widths.append(gap / max(1, len(labels) - 1))
        signatures = Table([cells], colWidths=widths)
        style = [("FONT", (0, 0), (-1, -1), REGULAR, 9), ("TEXTCOLOR", (0, 0), (-1, -1), GREY),
                 ("ALIGN", (0, 0), (-1, -1), "CENTER")]
        for i in range(0, len(cells), 2):
            style.append(("LINEABOVE", (i, 0), (i, 0), 0.7, GREY))
        signatures.setStyle(TableStyle(style))
        story += [Spacer(1, 50), signatures]
    paint = letterhead_painter(doc, head)
    template.build(story, onFirstPage=paint, onLaterPages=paint, canvasmaker=numbered_canvas(head["footer"]))
    return out.getvalue()


def csv_bytes(headings, rows):
    out = io.StringIO()
    writer = csv.writer(out, lineterminator="\n")
    writer.writerow(headings)
    writer.writerows(rows)
    return ("\ufeff" + out.getvalue()).encode("utf-8")


def main():
    register_fonts(sys.argv[1])
    documents, results = {}, {}
    csv_input = None
    for line in sys.stdin:
        parts = line.rstrip("\n").split(" ", 2)
        command = parts[0]
        try:
            if command in ("load-report", "load-invoice"):
                with open(parts[1], encoding="utf-8") as f:
                    documents[command[5:]] = json.load(f)
                answer = "ok 0 0 0 0"
            elif command == "load-csv":
                with open(parts[1], encoding="utf-8") as f:
                    data = json.load(f)
                # Cells of the same kinds as the program's: dates, texts, reals.
                rows = [[datetime.date.fromisoformat(r[0]), r[1], r[2]] + [float(x) for x in r[3:]] for r in data["rows"]]
                csv_input = (data["headings"], rows)
                answer = "ok 0 0 0 0"
            elif command in ("report", "invoice"):
                doc = documents[command]
                wall, cpu = time.perf_counter(), time.process_time()
                pdf = compose(doc["document"], doc["letterhead"])
                wall, cpu = time.perf_counter() - wall, time.process_time() - cpu
                results[command] = pdf
                answer = "ok %.3f %.3f %d %d" % (wall * 1e3, cpu * 1e3, len(pdf), len(re.findall(rb"/Type\s*/Page[^s]", pdf)))
            elif command == "csv":
                wall, cpu = time.perf_counter(), time.process_time()
                data = csv_bytes(*csv_input)
                wall, cpu = time.perf_counter() - wall, time.process_time() - cpu
                results["csv"] = data
                answer = "ok %.3f %.3f %d 0" % (wall * 1e3, cpu * 1e3, len(data))
            elif command == "save-pdf":
                with open(parts[2], "wb") as f:
                    f.write(results[parts[1]])
                answer = "ok 0 0 0 0"
            elif command == "save-csv":
                with open(parts[1], "wb") as f:
                    f.write(results["csv"])
                answer = "ok 0 0 0 0"
            else:
                answer = "error unknown command " + command
        except Exception as e:  # reported to the runner, which stops
            answer = "error " + repr(e).replace("\n", " ")
        print(answer, flush=True)


if __name__ == "__main__":
    main()
