#pragma once
// The dashboard's key figures: cards of equal width in a grid whose column count follows the
// width, each a label above a value that shrinks to stay on one line.

#include <QAbstractButton>
#include <QColor>

#include <optional>
#include <vector>

class QLabel;

// Wide pages take 4 columns when the tiles fill them evenly, else 3; narrow pages take 2.
int tileColumns(int width, int tileCount);

// The value in bold, scaled down until it fits its width on one line.
class FittedValue : public QWidget {
  Q_OBJECT
public:
  FittedValue(QString text, std::optional<QColor> colour, QWidget *parent = nullptr);
  QString text() const { return m_text; }
  // How much the text is shrunk to fit the current width: 1 when it fits as it is.
  qreal fitScale() const;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

protected:
  void paintEvent(QPaintEvent *event) override;

private:
  QFont baseFont() const;

  QString m_text;
  std::optional<QColor> m_colour;
};

// A tile that opens what its figure counts is a button: focusable, pressed by a click, Enter or
// Space, with a border that follows the pointer and the focus. Any other tile takes no focus.
class DashboardTileCard : public QAbstractButton {
  Q_OBJECT
public:
  // label and value: shown as given (already translated).
  DashboardTileCard(const QString &label, const QString &value, std::optional<QColor> colour,
                    bool opensSomething = false, QWidget *parent = nullptr);
  QString label() const;
  QString value() const;
  bool opensSomething() const { return m_opens; }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

protected:
  void paintEvent(QPaintEvent *event) override;
  void keyPressEvent(QKeyEvent *event) override;
  bool hitButton(const QPoint &pos) const override;

private:
  QLabel *m_label;
  FittedValue *m_value;
  bool m_opens;
};

class TileGrid : public QWidget {
  Q_OBJECT
public:
  explicit TileGrid(QWidget *parent = nullptr);
  void addTile(DashboardTileCard *tile);
  const std::vector<DashboardTileCard *> &tiles() const { return m_tiles; }
  int columns() const { return tileColumns(width(), int(m_tiles.size())); }

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

  static constexpr int gap = 8;

protected:
  void resizeEvent(QResizeEvent *event) override;

private:
  int arrange(int width, bool apply) const;

  std::vector<DashboardTileCard *> m_tiles;
};
