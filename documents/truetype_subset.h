#pragma once
// A font cut down to the glyphs one document draws, as a TrueType font for embedding in its PDF.
// Glyphs are numbered anew from 1 in the order they are first asked for (0 stays the missing-glyph
// box), so a PDF's character codes are the subset's glyph numbers; parts of composite glyphs follow
// behind. A font with CFF outlines (most CJK fonts) gets its glyphs' outlines converted to
// TrueType curves, as Qt's PDF writer converts them.

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QRawFont>
#include <QRectF>
#include <QString>

#include <optional>

class TrueTypeSubset {
public:
  // Empty when the font forbids embedding, has no outlines, or its tables do not hold together.
  static std::optional<TrueTypeSubset> open(const QRawFont &font);

  // The subset's number for one of the font's glyphs; a glyph the font does not have is 0.
  quint16 add(quint32 glyph);

  // The font program holding every glyph added so far, and the box around its glyphs in
  // thousandths of the em, y up; the program is empty when a composite glyph names a part the
  // font does not have.
  struct Program {
    QByteArray font;
    QRectF box;
  };
  Program program() const;

  // In thousandths of the em, as PDF font dictionaries count.
  qreal advance(quint16 subsetGlyph) const;
  bool isBold() const; // by the face's own weight class
  qreal ascent() const { return m_ascent; }
  qreal descent() const { return m_descent; } // negative, below the baseline
  qreal capHeight() const { return m_capHeight; }
  QString postScriptName() const { return m_postScriptName; }
  qsizetype size() const { return m_glyphs.size(); }

private:
  TrueTypeSubset() = default;

  QByteArray m_head, m_hhea, m_maxp, m_hmtx, m_loca, m_glyf, m_cvt, m_fpgm, m_prep, m_os2;
  QRawFont m_outlines; // at one unit per pixel, for a font whose outlines are converted
  int m_numGlyphs = 0;
  int m_longMetrics = 0;
  bool m_longLoca = false;
  int m_unitsPerEm = 1000;
  qreal m_ascent = 0, m_descent = 0, m_capHeight = 0;
  QString m_postScriptName;
  QList<quint32> m_glyphs;          // the font's glyph of each subset glyph
  QList<quint16> m_advances;        // and its advance, in font units
  QHash<quint32, quint16> m_number; // and back

  bool converted() const { return m_glyf.isEmpty(); }
  quint32 glyphOffset(quint32 glyph) const;
  quint16 advanceUnits(quint32 glyph) const;
};
