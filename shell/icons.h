#pragma once
// The application's icons: monochrome SVGs under ":/icons/<name>.svg", drawn in whatever colour
// the place that shows them needs.

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>

bool hasIcon(const QString &name);

// size in logical pixels; the pixmap carries the device pixel ratio. A missing icon is transparent.
QPixmap iconPixmap(const QString &name, const QColor &colour, int size, qreal devicePixelRatio);

// An icon that draws sharply at any size; disabled buttons show it in the disabled colour.
QIcon tintedIcon(const QString &name, const QColor &colour, const QColor &disabledColour);
// Tinted in the palette's text colour.
QIcon tintedIcon(const QString &name, const QPalette &palette);
