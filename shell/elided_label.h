#pragma once
// One line of text that is cut with an ellipsis instead of pushing its neighbours aside.

#include <QWidget>

class ElidedLabel : public QWidget {
  Q_OBJECT
public:
  explicit ElidedLabel(QWidget *parent = nullptr);

  QString text() const { return m_text; }
  void setText(const QString &text);
  // The text as it is drawn at the current width.
  QString shownText() const;
  void setAlignment(Qt::Alignment alignment);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

protected:
  void paintEvent(QPaintEvent *event) override;

private:
  QString m_text;
  Qt::Alignment m_alignment = Qt::AlignLeft | Qt::AlignVCenter;
};
