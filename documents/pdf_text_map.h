#pragma once
// What PDF readers extract and search. Qt's PDF writer names each glyph by the first character the
// font's character map gives it, one character per glyph: a contextual Arabic form reads back as a
// presentation form (U+FEB3 for the seen of "سلام") and a glyph no character maps to, such as
// each half of lam-alef, as nothing. The paint pass knows what every glyph it draws stands for;
// this writes that into the PDF instead.

#include "print_text.h"

#include <QByteArray>
#include <QHash>
#include <QMap>

#include <vector>

// Per page, per drawn glyph run (one text object each, in drawing order): what its glyphs read as.
using DrawnText = std::vector<std::vector<GlyphTexts>>;

// The PDF with each font's ToUnicode map rebuilt from the drawn text. A glyph drawn for different
// texts (two letters with one shape) reads back as the text it was drawn for most often. The PDF
// comes back unchanged when its pages do not hold the drawn runs one for one, as when a font that
// may not be embedded was drawn as outlines.
QByteArray withDrawnText(const QByteArray &pdf, const DrawnText &drawn);

// What each character code of one font reads back as: of the texts it was drawn for, the one drawn
// most often.
class CodeReadings {
public:
  void add(uint code, QStringView text);
  QMap<uint, QString> texts() const;

private:
  // Nearly always a single text, so that one is kept apart.
  struct Uses {
    QString first;
    int count = 0;
    QHash<QString, int> others;
  };
  std::vector<Uses> m_codes;
};

// The data of a ToUnicode CMap stream for two-byte codes.
QByteArray toUnicodeCMap(const QMap<uint, QString> &texts);
