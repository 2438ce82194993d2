#pragma once
// Laid-out pages written as a PDF directly: text as glyphs of TrueType fonts embedded as subsets,
// lines and boxes as paths. Qt's PDF writer does the same work, but for each font it looks up every
// one of the 65,536 Basic Multilingual Plane characters to name its glyphs, which costs more than
// the whole of an invoice; here each glyph reads back as the text it was drawn for.

#include "print_layout.h"

#include <QByteArray>
#include <QDateTime>

#include <optional>

// Empty when a font the text is drawn in has no TrueType outlines (the CFF outlines of most CJK
// fonts) or may not be embedded; Qt's writer then composes the document.
std::optional<QByteArray> writePdf(const DocumentLayout &layout, const QDateTime &created = QDateTime::currentDateTimeUtc());
