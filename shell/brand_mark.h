#pragma once
// The product's icon in white on a rounded square of the brand colour.

#include <QIcon>
#include <QWidget>

class BrandMark : public QWidget {
  Q_OBJECT
public:
  explicit BrandMark(const QString &icon, QWidget *parent = nullptr);
  QSize sizeHint() const override { return {32, 32}; }

  // The same mark at any size, for the window icon.
  static QIcon windowIcon(const QString &icon);
  static void paintMark(QPainter &painter, const QRectF &box, const QString &icon);

protected:
  void paintEvent(QPaintEvent *event) override;

private:
  QString m_icon;
};
