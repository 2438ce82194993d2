#pragma once
// The pieces of the detail page: a labelled value, and a record's status badge.

#include <QColor>
#include <QWidget>

#include <optional>

class QLabel;

// A label in small muted text above its value; a coloured value is drawn bold in its colour.
class ValueCell : public QWidget {
  Q_OBJECT
public:
  static constexpr int cellWidth = 250;
  ValueCell(const QString &label, const QString &value, std::optional<QColor> colour, QWidget *parent);
  QString value() const;

private:
  QLabel *m_value;
};

// The badge chip: the label in the badge colour on a light fill of the same colour.
class BadgeLabel : public QWidget {
  Q_OBJECT
public:
  BadgeLabel(const QString &text, const QColor &colour, QWidget *parent);
  QString text() const { return m_text; }
  QSize sizeHint() const override;

protected:
  void paintEvent(QPaintEvent *event) override;

private:
  QString m_text;
  QColor m_colour;
};
