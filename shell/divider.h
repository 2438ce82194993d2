#pragma once
// A line one logical pixel thick between two areas.

#include <QWidget>

class Divider : public QWidget {
  Q_OBJECT
public:
  explicit Divider(Qt::Orientation orientation, QWidget *parent = nullptr);

protected:
  void paintEvent(QPaintEvent *event) override;
};
