#pragma once
// The paint pass: draws laid-out pages on any paged device (a printer, a preview), and composes
// PDF bytes.

#include "print_layout.h"

#include <QByteArray>

class QPagedPaintDevice;

// Draws every page from the paper's top-left corner, one device page per layout page.
void paintLayout(const DocumentLayout &layout, QPagedPaintDevice &device);

// A4 PDF with the title and creation time in its document information (pdf_writer.h); its text
// reads back as the letters each glyph was drawn for.
QByteArray composePdf(const DocumentLayout &layout);
QByteArray composePdf(const PrintDocument &document, const Letterhead &letterhead);
