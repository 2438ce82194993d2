#pragma once
// Printed text as shaped lines, shared by the layout pass (which measures) and the paint pass
// (which draws), so both see the same glyphs; and the text each drawn glyph reads back as.

#include <QFont>
#include <QGlyphRun>
#include <QStringList>
#include <QTextLayout>
#include <QTextOption>

#include <vector>

// Design metrics, so what is measured is what any device draws; the page reads left to right,
// with right-to-left runs (Arabic, Urdu) ordered inside it.
QTextOption printTextOption(QTextOption::WrapMode wrap);

// The font of printed text. Optional ligatures (fi, ffl, the Allah ligature) would print one glyph
// for several letters, which PDF readers give back as a compatibility character or, in
// right-to-left text, in the wrong order. Qt 6.4 cannot turn one font feature off, but it leaves
// optional ligatures out of text with letter spacing, and 100 per cent spacing moves nothing.
// Joining forms and lam-alef are required forms and are kept.
QFont printFont(const QStringList &families, int pixelSize, bool bold);

// What each glyph of a run reads back as, in drawing order: the letters it was shaped from, or
// nothing for a glyph that only adds to another's shape. Glyph k's letters end at ends[k] in one
// string, so a long report keeps two allocations a run rather than one a glyph.
struct GlyphTexts {
  QString letters;
  QList<int> ends;

  GlyphTexts() = default;
  GlyphTexts(std::initializer_list<QString> texts) : GlyphTexts(QStringList(texts)) {}
  GlyphTexts(const QStringList &texts);
  qsizetype size() const { return ends.size(); }
  QStringView at(qsizetype k) const;
  void append(QStringView text);
  QStringList list() const;
};

// A laid-out line's glyphs as they are drawn, each with the text it stands for.
struct PrintGlyphs {
  QGlyphRun run;
  GlyphTexts texts;
};

// Glyphs of invisible formatting characters (bidi isolates and the like) are left out: fonts
// rarely have them, so the layout borrows them from any font on the system. The glyphs are drawn
// left to right across the page, as text readers expect, and where a zero-width glyph starts at
// the same point as another (the second half of lam-alef) it goes first: a reader takes a
// zero-width glyph that follows another at the same point for a drawn-over copy.
std::vector<PrintGlyphs> printGlyphs(const QTextLayout &layout);
