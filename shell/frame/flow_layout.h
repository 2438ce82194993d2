#pragma once
// Items in rows that wrap onto the next line when the width runs out, in reading order (right to
// left in a right-to-left layout). Items of a line are top-aligned, or centred on the line for a
// row of controls of mixed heights.

#include <QLayout>
#include <QList>

class FlowLayout : public QLayout {
public:
  FlowLayout(QWidget *parent, int horizontalSpacing, int verticalSpacing);
  explicit FlowLayout(int horizontalSpacing = 10, int verticalSpacing = 10);
  ~FlowLayout() override;

  void addItem(QLayoutItem *item) override;
  int count() const override;
  QLayoutItem *itemAt(int index) const override;
  QLayoutItem *takeAt(int index) override;
  Qt::Orientations expandingDirections() const override;
  bool hasHeightForWidth() const override;
  int heightForWidth(int width) const override;
  QSize minimumSize() const override;
  QSize sizeHint() const override;
  void setGeometry(const QRect &rect) override;

  void setCentredLines(bool centred) { m_centred = centred; }

private:
  int arrange(const QRect &rect, bool apply) const;

  QList<QLayoutItem *> m_items;
  int m_horizontal;
  int m_vertical;
  bool m_centred = false;
};
