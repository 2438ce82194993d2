#include "print_painter.h"

#include "pdf_text_map.h"
#include "pdf_writer.h"
#include "print_text.h"

#include <QBuffer>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

#include <algorithm>

namespace {

struct ItemPainter {
  QPainter &painter;
  std::vector<GlyphTexts> *drawn; // the page's drawn text, when it is kept

  void operator()(const TextRun &run) const {
    painter.setPen(run.colour);
    // Glyph by glyph rather than a text layout's draw(), so what each glyph stands for is known.
    for (const PrintGlyphs &glyphs : drawnGlyphs(run)) {
      painter.drawGlyphRun(run.box.topLeft(), glyphs.run);
      if (drawn) drawn->push_back(glyphs.texts);
    }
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

void paint(const DocumentLayout &layout, QPagedPaintDevice &device, DrawnText *drawn) {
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
    std::vector<GlyphTexts> *page = drawn ? &drawn->emplace_back() : nullptr;
    for (const PageItem &item : layout.pages[i].items) std::visit(ItemPainter{painter, page}, item);
  }
  painter.end();
}

} // namespace

void paintLayout(const DocumentLayout &layout, QPagedPaintDevice &device) { paint(layout, device, nullptr); }

QByteArray composePdf(const DocumentLayout &layout) {
  if (std::optional<QByteArray> pdf = writePdf(layout)) return *std::move(pdf);
  DrawnText drawn;
  QBuffer buffer;
  buffer.open(QIODevice::WriteOnly);
  {
    QPdfWriter writer(&buffer);
    writer.setTitle(layout.title);
    writer.setCreator(QStringLiteral("Torquell"));
    writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(0, 0, 0, 0)));
    paint(layout, writer, &drawn);
  }
  return withDrawnText(buffer.data(), drawn);
}

QByteArray composePdf(const PrintDocument &document, const Letterhead &letterhead) {
  return composePdf(layoutDocument(document, letterhead));
}
