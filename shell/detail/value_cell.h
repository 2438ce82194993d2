#pragma once
// A labelled value of the detail page.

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
  // As tall as the value's wrapped lines at the cell's width, so cells of a row start level.
  QSize sizeHint() const override;

protected:
  void changeEvent(QEvent *event) override;

private:
  void alignValue();

  QLabel *m_value;
};
