#pragma once
// Laid-out pages written as a PDF: text as glyphs of its fonts embedded as TrueType subsets, lines
// and boxes as paths, each glyph reading back as the text it was drawn for. Qt's PDF writer does the
// same work, but for each font it looks up every one of the 65,536 Basic Multilingual Plane
// characters to name its glyphs, which costs more than the whole of an invoice.

#include "print_layout.h"

#include <QByteArray>
#include <QDateTime>


// A font whose licence forbids embedding, or without outlines it can embed, has its letters drawn
// as filled shapes.
QByteArray writePdf(const DocumentLayout &layout, const QDateTime &created = QDateTime::currentDateTimeUtc());
