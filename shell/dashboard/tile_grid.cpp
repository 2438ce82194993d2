/*
 * Paints the dashboard's figure cards and places them in rows of equal height. A card holds a
 * wrapped label above a value, and the value paints itself in a font shrunk to the width it was
 * given. The grid has no QLayout: its parent asks heightForWidth for the height, and resizeEvent
 * then sets the geometry of the tiles. Both go through arrange, so the height promised and the
 * places given come from the same sums. Whether a card opens something is fixed when it is made,
 * and decides its focus, cursor, hover, clicks and how it is read out.
 */
#include "tile_grid.h"

#include "theme.h"

#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// A tile that opens nothing is read out as the text it shows, not as a button.
QAccessibleInterface *figureOnly(const QString &, QObject *object) {
  // Returning null leaves the object to Qt's other accessibility factories, so a tile that opens
  // something is still announced as a button.
  auto *tile = qobject_cast<DashboardTileCard *>(object);
  if (!tile || tile->opensSomething()) return nullptr;
  return new QAccessibleWidget(tile, QAccessible::StaticText);
}

} // namespace

// At 900 pixels 8 tiles take 4 columns, while 6 or 7 take 3. A width of exactly 700 still counts
// as narrow and gives 2.
int tileColumns(int width, int tileCount) {
  if (width > 700) return tileCount % 4 == 0 ? 4 : 3;
  return 2;
}

// The horizontal policy is Ignored so that a long value cannot widen its tile; the text shrinks
// instead.
FittedValue::FittedValue(QString text, std::optional<QColor> colour, QWidget *parent)
    : QWidget(parent), m_text(std::move(text)), m_colour(colour) {
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

QFont FittedValue::baseFont() const { return Theme::sizedFont(font(), 22, QFont::Bold); }

// Text 160 pixels wide in a widget of 100 gives 0.625. Empty text has no width and returns 1
// before the division. The floor of 0.05 keeps the font size above zero in a widget without width.
qreal FittedValue::fitScale() const {
  const qreal wide = QFontMetricsF(baseFont()).horizontalAdvance(m_text);
  if (wide <= width() || wide <= 0) return 1;
  return std::max<qreal>(0.05, width() / wide);
}

QSize FittedValue::sizeHint() const {
  return {QFontMetrics(baseFont()).horizontalAdvance(m_text), QFontMetrics(baseFont()).height()};
}

QSize FittedValue::minimumSizeHint() const { return {0, QFontMetrics(baseFont()).height()}; }

void FittedValue::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  QFont drawn = baseFont();
  const qreal scale = fitScale();
  // A font set in pixels reports a point size of -1, so its pixel size is scaled instead, and kept
  // at 1 or more because Qt rejects zero.
  if (drawn.pointSizeF() > 0)
    drawn.setPointSizeF(drawn.pointSizeF() * scale);
  else
    drawn.setPixelSize(std::max(1, int(drawn.pixelSize() * scale)));
  painter.setFont(drawn);
  QColor colour = m_colour.value_or(palette().color(QPalette::WindowText));
  // The product's colours are chosen for a light page; on a dark one they are lifted to read.
  if (m_colour && palette().color(QPalette::Window).lightness() < 128) colour = colour.lighter(150);
  painter.setPen(colour);
  const Qt::Alignment align = QStyle::visualAlignment(layoutDirection(), Qt::AlignLeft | Qt::AlignVCenter);
  painter.drawText(rect(), int(align) | Qt::TextSingleLine, m_text);
}

DashboardTileCard::DashboardTileCard(const QString &label, const QString &value, std::optional<QColor> colour,
                                     bool opensSomething, QWidget *parent)
    : QAbstractButton(parent), m_label(new QLabel(label, this)), m_value(new FittedValue(value, colour, this)),
      m_opens(opensSomething) {
  // A static local is initialised once, so the first card made installs the factory for the whole
  // program.
  static const bool readOut = [] {
    QAccessible::installFactory(figureOnly);
    return true;
  }();
  Q_UNUSED(readOut);
  setObjectName(QStringLiteral("dashboardTile"));
  // The button's own text is not painted by paintEvent; the child label shows it.
  setText(label);
  setFocusPolicy(m_opens ? Qt::StrongFocus : Qt::NoFocus);
  setEnabled(true);
  setAttribute(Qt::WA_Hover, m_opens);
  if (m_opens) setCursor(Qt::PointingHandCursor);
  m_label->setTextFormat(Qt::PlainText);
  m_label->setWordWrap(true);
  // The card takes the pointer, not the texts on it.
  m_label->setAttribute(Qt::WA_TransparentForMouseEvents);
  m_value->setAttribute(Qt::WA_TransparentForMouseEvents);
  const QPalette p = palette();
  QPalette muted = m_label->palette();
  muted.setColor(QPalette::WindowText, Theme::mutedText(p));
  m_label->setPalette(muted);
  // At most two lines of label, so every tile in a row keeps the same height.
  m_label->setMaximumHeight(m_label->fontMetrics().lineSpacing() * 2 + 2);
  m_label->setAlignment(Qt::AlignLeading | Qt::AlignTop);
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(12, 12, 12, 12);
  layout->setSpacing(6);
  layout->addWidget(m_label);
  layout->addWidget(m_value);
  layout->addStretch(1);
  // The card is read out as one phrase, the label followed by its figure.
  setAccessibleName(label + QStringLiteral(": ") + value);
}

QString DashboardTileCard::label() const { return m_label->text(); }
QString DashboardTileCard::value() const { return m_value->text(); }

QSize DashboardTileCard::sizeHint() const { return layout()->sizeHint(); }
QSize DashboardTileCard::minimumSizeHint() const { return layout()->minimumSize(); }

// QAbstractButton asks this before it reacts to the mouse, so a tile that opens nothing is not
// pressed or clicked.
bool DashboardTileCard::hitButton(const QPoint &pos) const { return m_opens && rect().contains(pos); }

void DashboardTileCard::keyPressEvent(QKeyEvent *event) {
  // Space is the button's own; Enter opens too, as on every button of the program.
  if (m_opens && !event->isAutoRepeat() && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
      event->modifiers() == Qt::NoModifier) {
    click();
    return;
  }
  QAbstractButton::keyPressEvent(event);
}

void DashboardTileCard::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QPalette p = palette();
  const bool hovered = m_opens && underMouse();
  const bool focused = m_opens && hasFocus();
  QColor fill = p.color(QPalette::Base);
  // A light wash of the accent under the pointer, a stronger border for the pointer and the focus.
  if (hovered || isDown()) fill = Theme::mix(fill, p.color(QPalette::Highlight), isDown() ? 0.14 : 0.07);
  const QColor border = focused ? p.color(QPalette::Highlight) : hovered ? Theme::mutedText(p) : Theme::divider(p);
  // The outline is centred on its path, so the rectangle is drawn in by half the pen's width;
  // otherwise the outer half would be cut off at the widget's edge.
  const qreal width = focused ? 2 : 1;
  painter.setPen(QPen(border, width));
  painter.setBrush(fill);
  painter.drawRoundedRect(QRectF(rect()).adjusted(width / 2, width / 2, -width / 2, -width / 2), 12, 12);
}

TileGrid::TileGrid(QWidget *parent) : QWidget(parent) {
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
}

// The grid becomes the tile's parent and so its owner. The tile gets its place in the next
// resizeEvent, not here.
void TileGrid::addTile(DashboardTileCard *tile) {
  tile->setParent(this);
  m_tiles.push_back(tile);
  updateGeometry();
}

int TileGrid::heightForWidth(int width) const { return arrange(width, false); }

QSize TileGrid::sizeHint() const { return {400, heightForWidth(400)}; }
QSize TileGrid::minimumSizeHint() const { return {0, heightForWidth(std::max(width(), 1))}; }

void TileGrid::resizeEvent(QResizeEvent *) { arrange(width(), true); }

// Returns the height needed at this width, and moves the tiles only when apply is set. The tallest
// size hint sets the height of all rows.
int TileGrid::arrange(int width, bool apply) const {
  if (m_tiles.empty()) return 0;
  const int count = int(m_tiles.size());
  const int columns = tileColumns(width, count);
  int rowHeight = 0;
  for (const DashboardTileCard *tile : m_tiles) rowHeight = std::max(rowHeight, tile->sizeHint().height());
  // Rounds up: 7 tiles in 3 columns make 3 rows, the last with a single tile.
  const int rows = (count + columns - 1) / columns;
  if (apply) {
    for (int i = 0; i < count; ++i) {
      const int row = i / columns;
      // A last row with fewer tiles shares the whole width between them, leaving no empty slot;
      // every row ends at the grid's edge.
      const int inRow = std::min(columns, count - row * columns);
      const int column = i % columns;
      // Both edges come from the same division, so rounding never adds up across a row. With width
      // 800, gap 8 and 3 tiles, they span 0 to 261, 269 to 530 and 538 to 800. A single tile in
      // the last row spans 0 to 800.
      const int left = (column * (width + gap)) / inRow;
      const int right = ((column + 1) * (width + gap)) / inRow - gap;
      const QRect place(left, row * (rowHeight + gap), std::max(1, right - left), rowHeight);
      m_tiles[std::size_t(i)]->setGeometry(QStyle::visualRect(layoutDirection(), rect(), place));
    }
  }
  return rows * rowHeight + (rows - 1) * gap;
}
