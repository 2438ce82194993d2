#pragma once
// A spinning arc for work of unknown length; it only animates while shown.

#include <QWidget>

class QVariantAnimation;

class BusyIndicator : public QWidget {
  Q_OBJECT
public:
  explicit BusyIndicator(QWidget *parent = nullptr);
  QSize sizeHint() const override { return {40, 40}; }
  bool isSpinning() const;

protected:
  void paintEvent(QPaintEvent *event) override;
  void showEvent(QShowEvent *event) override;
  void hideEvent(QHideEvent *event) override;

private:
  QVariantAnimation *m_animation;
  qreal m_angle = 0;
};
