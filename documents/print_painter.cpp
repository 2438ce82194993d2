#include "print_painter.h"

#include "pdf_writer.h"
#include "print_text.h"

#include <QPageLayout>
#include <QPageSize>
#include <QPagedPaintDevice>
#include <QPainter>

#include <algorithm>

namespace {

struct ItemPainter {
  QPainter &painter;

  void operator()(const TextRun &run) const {
    painter.setPen(run.colour);
    // The glyphs the PDF writer draws, so a printed page is its PDF (formatting characters left out).
    for (const PrintGlyphs &glyphs : drawnGlyphs(run)) painter.drawGlyphRun(run.box.topLeft(), glyphs.run);
  }

  void operator()(const Rule &rule) const {
    painter.setPen(QPen(rule.colour, rule.width, Qt::SolidLine, Qt::FlatCap));
    painter.drawLine(rule.line);
  }

  void operator()(const FilledRect &fill) const { painter.fillRect(fill.rect, fill.colour); }

  void operator()(const RoundedBox &box) const {
    painter.setPen(QPen(box.border, box.borderWidth));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(box.rect, box.radius, box.radius);
  }
};

} // namespace

void paintLayout(const DocumentLayout &layout, QPagedPaintDevice &device) {
  QPainter painter;
  if (!painter.begin(&device)) return;
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::TextAntialiasing);
  // Layout units are points; devices count in their own dots. Paper smaller than the A4 layout
  // (Letter) gets the page shrunk to fit rather than its footer cut off; larger paper keeps it 1:1.
  const QSizeF paper = device.pageLayout().fullRect(QPageLayout::Point).size();
  qreal fit = 1;
  if (paper.width() > 0 && paper.height() > 0)
    fit = std::min({qreal(1), paper.width() / layout.pageSize.width(), paper.height() / layout.pageSize.height()});
  const qreal sx = fit * device.logicalDpiX() / 72.0;
  const qreal sy = fit * device.logicalDpiY() / 72.0;
  for (std::size_t i = 0; i < layout.pages.size(); ++i) {
    if (i > 0) device.newPage();
    painter.resetTransform();
    painter.scale(sx, sy);
    for (const PageItem &item : layout.pages[i].items) std::visit(ItemPainter{painter}, item);
  }
  painter.end();
}

QByteArray composePdf(const DocumentLayout &layout) { return writePdf(layout); }

QByteArray composePdf(const PrintDocument &document, const Letterhead &letterhead) {
  return composePdf(layoutDocument(document, letterhead));
}
