/*
 * Keeps the navigation's sections as rows of labels and icons and draws them for the rails and the
 * drawer. The shown section is a row number in the model, read through SelectedRole by the
 * delegate, which picks its layout by the list's mode; Qt's own selection stays off. Clicks and
 * keys only emit sectionChosen, so the highlight moves when setSelected or setSections is called
 * on the model. The list then follows with its current index, which is where the arrow keys start
 * from.
 */
#include "navigation_view.h"

#include "icons.h"
#include "theme.h"

#include <QKeyEvent>
#include <QPainter>
#include <QTextBoundaryFinder>
#include <QPainterPath>
#include <QStyledItemDelegate>

// The count alone decides the path: as many sections as before are treated as the same rows with
// new texts, while a different count resets the model and so drops the views' current row.
void NavigationModel::setSections(const std::vector<NavigationSection> &sections, int selected) {
  std::vector<Entry> entries;
  entries.reserve(sections.size());
  for (const auto &s : sections) entries.push_back({s.label, s.icon});
  if (entries.size() == m_entries.size()) {
    m_entries = std::move(entries);
    // An empty list has no rows to announce: the last index would be asked for at row -1.
    if (!m_entries.empty())
      emit dataChanged(index(0), index(int(m_entries.size()) - 1),
                       {Qt::DisplayRole, Qt::ToolTipRole, Qt::AccessibleTextRole, IconRole});
    setSelected(selected);
    return;
  }
  beginResetModel();
  m_entries = std::move(entries);
  // Set inside the reset, because followSelection runs on modelReset and must already see the new
  // row.
  m_selected = selected;
  endResetModel();
}

// Moving from row 0 to row 2 announces both, one to lose the highlight and one to gain it. A row
// outside the list, such as -1, is stored but highlights nothing, and the range check keeps it
// from being announced.
void NavigationModel::setSelected(int row) {
  if (row == m_selected) return;
  const int old = m_selected;
  m_selected = row;
  for (int r : {old, row})
    if (r >= 0 && r < rowCount()) emit dataChanged(index(r), index(r), {SelectedRole});
}

int NavigationModel::rowCount(const QModelIndex &parent) const {
  return parent.isValid() ? 0 : int(m_entries.size());
}

QVariant NavigationModel::data(const QModelIndex &index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const Entry &e = m_entries[std::size_t(index.row())];
  switch (role) {
  case Qt::DisplayRole:
  case Qt::ToolTipRole:
  case Qt::AccessibleTextRole: return e.label;
  case IconRole: return e.icon;
  case SelectedRole: return index.row() == m_selected;
  default: return {};
  }
}

namespace {

constexpr int iconSize = 24;
constexpr int wideRowHeight = 52; // a 48 high indicator with 2 above and below
constexpr int narrowRowHeight = 72;
constexpr int narrowRailWidth = 88;
constexpr int extendedRailWidth = 220;

// A narrow rail's label on up to two lines, broken where the language allows a line to break
// (between Japanese characters, after a space) or after a hyphen ("Заказ-" over "наряды"); only
// what still does not fit is cut. Fitting is what eliding says, so a label measured as just
// fitting is never cut anyway.
QStringList railLines(const QFont &font, const QString &label, int width) {
  const QFontMetrics fm(font);
  const auto fits = [&](const QString &text) { return fm.elidedText(text, Qt::ElideRight, width) == text; };
  if (fits(label)) return {label};
  QTextBoundaryFinder breaks(QTextBoundaryFinder::Line, label);
  // Searches backwards so the first line takes as much as fits; "at" is where the second line
  // starts. For "Service orders" with room for the first word only, position 8 is the break after
  // the space, giving "Service" and "orders". The space left at the break is trimmed before
  // measuring, so it costs no width.
  for (qsizetype at = label.size() - 1; at > 0; --at) {
    breaks.setPosition(at);
    if (!breaks.isAtBoundary() && label.at(at - 1) != QLatin1Char('-')) continue;
    if (!fits(label.left(at).trimmed())) continue;
    return {label.left(at).trimmed(), fm.elidedText(label.mid(at).trimmed(), Qt::ElideRight, width)};
  }
  // No break leaves a first line that fits, as with one long word, so the label stays on one line
  // and is cut.
  return {fm.elidedText(label, Qt::ElideRight, width)};
}

class NavigationDelegate : public QStyledItemDelegate {
public:
  // The list is also the delegate's parent, so m_list stays valid as long as the delegate exists.
  explicit NavigationDelegate(NavigationList *list) : QStyledItemDelegate(list), m_list(list) {}

  QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override {
    // Taller scripts (Nastaliq) get taller rows; Latin ones keep the fixed heights.
    if (m_list->mode() == NavigationList::Mode::NarrowRail) {
      // Room for a label of two lines: long words of some languages wrap rather than being cut.
      const QFont font = Theme::sizedFont(option.font, 12, QFont::Bold);
      const QString label = index.data(Qt::DisplayRole).toString();
      const int lines = int(NavigationList::narrowLabelLines(font, label).size());
      return {narrowRailWidth, std::max(narrowRowHeight, 6 + 32 + 5 + lines * Theme::textLineHeight(font, label) + 4)};
    }
    const QFontMetrics fm(Theme::sizedFont(option.font, 14, QFont::Bold));
    return {m_list->viewport()->width(), std::max(wideRowHeight, fm.height() + 12)};
  }

  void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override {
    const QPalette &palette = option.palette;
    const bool selected = index.data(NavigationModel::SelectedRole).toBool();
    const bool hovered = option.state & QStyle::State_MouseOver;
    const bool focused = (option.state & QStyle::State_HasFocus) && m_list->showsFocusRing();
    const QColor accent = palette.color(QPalette::Highlight);
    const QColor ink = selected ? accent : palette.color(QPalette::WindowText);
    const QString label = index.data(Qt::DisplayRole).toString();
    const QString icon = index.data(NavigationModel::IconRole).toString();
    const bool narrow = m_list->mode() == NavigationList::Mode::NarrowRail;
    // QRect::center() rounds down on even widths, hence the + 1 for the narrow indicator: in a row
    // 88 wide starting at 0 the centre is 43, so the pill starts at 43 - 28 + 1 = 16 and leaves 16
    // on both sides.
    const QRect row = option.rect;
    // Laid out left to right, then mirrored for right-to-left languages.
    const auto visual = [&](const QRect &r) { return QStyle::visualRect(option.direction, row, r); };

    // The indicator: a pill behind the icon (narrow) or behind the whole entry.
    const QRect indicator = visual(narrow ? QRect(row.center().x() - 28 + 1, row.top() + 6, 56, 32)
                                          : row.adjusted(12, 2, -12, -2));
    const qreal radius = indicator.height() / 2.0;

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    if (selected) {
      painter->setBrush(Theme::selectionFill(palette));
      painter->drawRoundedRect(indicator, radius, radius);
    } else if (hovered) {
      QColor hover = palette.color(QPalette::WindowText);
      hover.setAlphaF(0.07);
      painter->setBrush(hover);
      painter->drawRoundedRect(indicator, radius, radius);
    }
    if (focused) {
      painter->setBrush(Qt::NoBrush);
      painter->setPen(QPen(accent, 2));
      // Drawn 1 inside the edge, so the pen of width 2 stays within the indicator.
      painter->drawRoundedRect(QRectF(indicator).adjusted(1, 1, -1, -1), radius - 1, radius - 1);
    }

    const qreal dpr = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    const QPixmap glyph = iconPixmap(icon, ink, iconSize, dpr);
    QFont font = option.font;
    painter->setPen(ink);
    if (narrow) {
      painter->drawPixmap(QRectF(indicator).center() - QPointF(iconSize / 2.0, iconSize / 2.0), glyph);
      font = Theme::sizedFont(option.font, 12, selected ? QFont::Bold : QFont::Normal);
      painter->setFont(font);
      const int lineHeight = Theme::textLineHeight(font, label);
      // The 4 taken off the width matches narrowLabelLines, so a row 88 wide draws into the same
      // 84 its lines were broken for.
      const QRect line(row.left() + 2, indicator.bottom() + 5, row.width() - 4, lineHeight);
      const QStringList lines = NavigationList::narrowLabelLines(font, label);
      for (int i = 0; i < lines.size(); ++i)
        painter->drawText(line.translated(0, i * lineHeight), Qt::AlignHCenter | Qt::AlignTop, lines[i]);
    } else {
      const QRect entry = row.adjusted(12, 2, -12, -2);
      // Computed left to right; visual() mirrors it when drawing. In a row 52 high at 0 the
      // entry's centre is 25, so the icon starts at 25 + 1 - 12 = 14, with 12 free above and below
      // it in the entry.
      const QRect iconRect(entry.left() + 16, entry.center().y() + 1 - iconSize / 2, iconSize, iconSize);
      painter->drawPixmap(visual(iconRect).topLeft(), glyph);
      font = Theme::sizedFont(option.font, 14, selected ? QFont::Bold : QFont::Normal);
      painter->setFont(font);
      const QFontMetrics fm(font);
      // In a row 220 wide the icon covers 28 to 51, so the text starts at 64 and ends before 192,
      // which leaves it 128.
      const int textLeft = iconRect.right() + 1 + 12;
      const QRect text = visual(QRect(textLeft, row.top(), entry.right() + 1 - 16 - textLeft, row.height()));
      painter->drawText(text, int(QStyle::visualAlignment(option.direction, Qt::AlignLeft | Qt::AlignVCenter)),
                        fm.elidedText(label, Qt::ElideRight, text.width()));
    }
    painter->restore();
  }

private:
  NavigationList *m_list;
};

} // namespace

NavigationList::NavigationList(Mode mode, QWidget *parent) : QListView(parent), m_mode(mode) {
  setItemDelegate(new NavigationDelegate(this));
  setFrameShape(QFrame::NoFrame);
  // The highlight comes from the model's SelectedRole, so a click must not create a second,
  // separate selection.
  setSelectionMode(QAbstractItemView::NoSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  setUniformItemSizes(true);
  setMouseTracking(true);
  setFocusPolicy(Qt::StrongFocus);
  setViewportMargins(0, 8, 0, 8);
  viewport()->setAutoFillBackground(false);
  viewport()->setCursor(Qt::PointingHandCursor);
  setAutoFillBackground(false);
  connect(this, &QListView::clicked, this, [this](const QModelIndex &index) { emit sectionChosen(index.row()); });
}

void NavigationList::setMode(Mode mode) {
  if (mode == m_mode) return;
  // Set before the layout is scheduled, since the delegate's size hints read the mode.
  m_mode = mode;
  // Row heights depend on the mode.
  scheduleDelayedItemsLayout();
  viewport()->update();
}

QStringList NavigationList::narrowLabelLines(const QFont &font, const QString &label) {
  return railLines(font, label, narrowRailWidth - 4);
}

int NavigationList::preferredWidth() const {
  return m_mode == Mode::NarrowRail ? narrowRailWidth : extendedRailWidth;
}

void NavigationList::setModel(QAbstractItemModel *model) {
  // The base class goes first so that its own handling of a model reset, which clears the current
  // index, is connected before followSelection, which sets it again.
  QListView::setModel(model);
  if (!model) return;
  // The keyboard starts from the shown section, however it was chosen.
  connect(model, &QAbstractItemModel::modelReset, this, &NavigationList::followSelection);
  connect(model, &QAbstractItemModel::dataChanged, this,
          [this](const QModelIndex &, const QModelIndex &, const QList<int> &roles) {
            // Relabelling announces other roles, so it leaves the keyboard's row where the user
            // moved it.
            if (roles.contains(NavigationModel::SelectedRole)) followSelection();
          });
  followSelection();
}

void NavigationList::followSelection() {
  const auto *m = qobject_cast<NavigationModel *>(model());
  // A model of another type or a selected row outside the list leaves the current index alone.
  if (m && m->selected() >= 0 && m->selected() < m->rowCount()) setCurrentIndex(m->index(m->selected()));
}

void NavigationList::keyPressEvent(QKeyEvent *event) {
  m_keyboardFocus = true;
  switch (event->key()) {
  case Qt::Key_Return:
  case Qt::Key_Enter:
  case Qt::Key_Space:
    if (currentIndex().isValid()) emit sectionChosen(currentIndex().row());
    event->accept();
    return;
  case Qt::Key_Escape:
    emit escapePressed();
    event->accept();
    return;
  // Repainted even if the key moved nothing, because this press may be what makes the focus ring
  // appear.
  default: QListView::keyPressEvent(event); viewport()->update();
  }
}

void NavigationList::mousePressEvent(QMouseEvent *event) {
  // Cleared before the base class handles the press, so that what it repaints has no ring.
  m_keyboardFocus = false;
  QListView::mousePressEvent(event);
}

void NavigationList::focusInEvent(QFocusEvent *event) {
  // Focus that returns with the window's activation matches neither branch, so the ring comes back
  // just as it was.
  const auto reason = event->reason();
  if (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason || reason == Qt::ShortcutFocusReason) {
    m_keyboardFocus = true;
    // Tabbing in lands on the section that is shown.
    followSelection();
  } else if (reason != Qt::ActiveWindowFocusReason) {
    m_keyboardFocus = false; // the ring appears with the first key press
  }
  QListView::focusInEvent(event);
  viewport()->update();
}
