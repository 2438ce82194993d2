#pragma once
// The layout pass: a PrintDocument and the letterhead become A4 pages of positioned boxes, in
// points from the paper's top-left corner. Painting them is print_painter.h's.

#include "print_document.h"
#include "print_fonts.h"
#include "print_text.h"

#include <QColor>
#include <QFont>
#include <QLineF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <variant>
#include <vector>

struct RecordData;

// The business's own lines on every page, read from the settings when printing.
struct Letterhead {
  QString business;
  QString address;
  QString phone;
  QString footer;
};

Letterhead letterheadOf(const RecordData &data);

namespace PrintStyle {
inline constexpr qreal pageWidth = 595.28;
inline constexpr qreal pageHeight = 841.89;
inline constexpr qreal marginLeft = 36;
inline constexpr qreal marginTop = 36;
inline constexpr qreal marginRight = 36;
inline constexpr qreal marginBottom = 30;
inline const QColor grey{0x66, 0x70, 0x85};
inline const QColor accent{0x0B, 0x6E, 0x99};
inline const QColor lightRule{0xD0, 0xD8, 0xE2};
} // namespace PrintStyle

// One line of text, drawn inside its box with the given alignment.
struct TextRun {
  QRectF box;
  QString text;
  QFont font; // pixel size in points
  QColor colour;
  Qt::Alignment alignment = Qt::AlignLeft;
};

struct Rule {
  QLineF line;
  qreal width = 0;
  QColor colour;
};

struct FilledRect {
  QRectF rect;
  QColor colour;
};

struct RoundedBox {
  QRectF rect; // the border's centre line
  qreal radius = 0;
  qreal borderWidth = 0;
  QColor border;
};

using PageItem = std::variant<TextRun, Rule, FilledRect, RoundedBox>;

struct LayoutPage {
  std::vector<PageItem> items;
};

struct DocumentLayout {
  QString title;
  QSizeF pageSize{PrintStyle::pageWidth, PrintStyle::pageHeight};
  std::vector<LayoutPage> pages;
};

DocumentLayout layoutDocument(const PrintDocument &document, const Letterhead &letterhead,
                              const PrintFonts &fonts);
// With the bundled fonts (loading them on first use).
DocumentLayout layoutDocument(const PrintDocument &document, const Letterhead &letterhead);

// A text run's glyphs as drawn, from its box's top-left corner: shaped with the options it was
// measured with, so the line drawn is the line laid out.
std::vector<PrintGlyphs> drawnGlyphs(const TextRun &run);

// The text runs of a page in the order they were placed.
QStringList pageTexts(const LayoutPage &page);
