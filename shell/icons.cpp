/*
 * Draws a named SVG resource in one requested colour and hands it out as a pixmap or as a QIcon.
 * Both ways end in iconPixmap, which uses the SVG only as a stencil and keeps each result in
 * QPixmapCache. The icon engine stores a name and two colours and renders when asked, so an icon
 * is drawn afresh for each size rather than scaled. Its colours are fixed at creation, so after a
 * palette change the caller must make a new icon.
 */
#include "icons.h"

#include <QFile>
#include <QIconEngine>
#include <QImage>
#include <QPainter>
#include <QPalette>
#include <QPixmapCache>
#include <QSvgRenderer>
#include <QtMath>

namespace {

QString iconPath(const QString &name) { return QStringLiteral(":/icons/") + name + QStringLiteral(".svg"); }

class TintedIconEngine : public QIconEngine {
public:
  TintedIconEngine(QString name, QColor colour, QColor disabled)
      : m_name(std::move(name)), m_colour(colour), m_disabled(disabled) {}

  void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State) override {
    // The drawing is square and centred: a 40 by 24 rectangle gives a 24 pixel square starting 8
    // pixels in.
    const int size = qMin(rect.width(), rect.height());
    const qreal dpr = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    const QRect target(rect.x() + (rect.width() - size) / 2, rect.y() + (rect.height() - size) / 2, size, size);
    painter->drawPixmap(target, iconPixmap(m_name, colourFor(mode), size, dpr));
  }

  // QIcon asks in device pixels and sets the device pixel ratio itself.
  QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State) override {
    return iconPixmap(m_name, colourFor(mode), qMin(size.width(), size.height()), 1.0);
  }

  QIconEngine *clone() const override { return new TintedIconEngine(m_name, m_colour, m_disabled); }
  QString key() const override { return QStringLiteral("tinted"); }
  bool isNull() override { return !hasIcon(m_name); }

private:
  // Active and Selected share the normal colour; only Disabled differs.
  QColor colourFor(QIcon::Mode mode) const { return mode == QIcon::Disabled ? m_disabled : m_colour; }

  QString m_name;
  QColor m_colour;
  QColor m_disabled;
};

} // namespace

bool hasIcon(const QString &name) { return !name.isEmpty() && QFile::exists(iconPath(name)); }

QPixmap iconPixmap(const QString &name, const QColor &colour, int size, qreal devicePixelRatio) {
  // Everything that changes the pixels must be in the key, or one caller gets another's pixmap.
  // Opaque black at size 16 and ratio 2 ends in ff000000:16:2.
  const QString key = QStringLiteral("icon:%1:%2:%3:%4")
                          .arg(name)
                          .arg(colour.rgba(), 8, 16, QLatin1Char('0'))
                          .arg(size)
                          .arg(devicePixelRatio);
  QPixmap pixmap;
  if (QPixmapCache::find(key, &pixmap)) return pixmap;
  // Rounded up so a fractional ratio loses nothing: 15 at 1.5 is 22.5, so 23 pixels. At least 1,
  // because a null image cannot be painted on.
  const int pixels = qMax(1, qCeil(size * devicePixelRatio));
  QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
  // New image memory is uninitialised, and the tint below depends on its alpha.
  image.fill(Qt::transparent);
  if (hasIcon(name)) {
    QSvgRenderer renderer(iconPath(name));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter, QRectF(0, 0, pixels, pixels));
    // The drawing's own colour is ignored: only its coverage counts.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(image.rect(), colour);
  }
  pixmap = QPixmap::fromImage(std::move(image));
  // Set before caching, so a pixmap found later already has its logical size.
  pixmap.setDevicePixelRatio(devicePixelRatio);
  QPixmapCache::insert(key, pixmap);
  return pixmap;
}

QIcon tintedIcon(const QString &name, const QColor &colour, const QColor &disabledColour) {
  // QIcon takes ownership of the engine.
  return QIcon(new TintedIconEngine(name, colour, disabledColour));
}

QIcon tintedIcon(const QString &name, const QPalette &palette) {
  return tintedIcon(name, palette.color(QPalette::WindowText), palette.color(QPalette::Disabled, QPalette::WindowText));
}
