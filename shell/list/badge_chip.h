#pragma once
// A record's status badge: its label in the badge colour on a pill of the same colour, faint fill
// and a firmer border. Drawn by the list rows and shown as a widget on the detail screen.

#include <QColor>
#include <QFont>
#include <QStringList>
#include <QWidget>

class QPainter;

namespace BadgeChip {

constexpr int maxWidth = 130;

QFont font(const QFont &base);

// How a label is set in a chip at most maxWidth wide: on one line when it fits, else on two lines
// broken between words, in a slightly smaller font when needed, so the words that tell one state
// from another (the "unpaid" of "Handed over, unpaid") are never cut. Only a label that no two
// lines can hold is cut with an ellipsis.
struct Fit {
  QFont font;
  QStringList lines;
  QSize size;
};
Fit fit(const QFont &base, const QString &label);
QSize size(const QFont &base, const QString &label);
// The badge colour made dark or light enough to read on its own fill over the background, so the
// pale badge colours stay legible in the light theme and the dark ones in the dark theme.
QColor labelColour(const QColor &colour, const QColor &background);
// label: already translated.
void paint(QPainter *painter, const QRect &rect, const QString &label, const QColor &colour, const QColor &background,
           const QFont &base);

} // namespace BadgeChip

class BadgeChipWidget : public QWidget {
  Q_OBJECT
public:
  explicit BadgeChipWidget(QWidget *parent = nullptr);

  // label: already translated; it is also the accessible name.
  void setBadge(const QString &label, const QColor &colour);
  QString label() const { return m_label; }
  QColor colour() const { return m_colour; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

protected:
  void paintEvent(QPaintEvent *event) override;

private:
  QString m_label;
  QColor m_colour;
};
