#pragma once
// The list of sections shown by the rail and by the drawer: one model, drawn three ways.

#include "navigation_section.h"

#include <QAbstractListModel>
#include <QListView>

class NavigationModel : public QAbstractListModel {
  Q_OBJECT
public:
  enum Role { IconRole = Qt::UserRole + 1, SelectedRole };

  using QAbstractListModel::QAbstractListModel;

  // Keeps the rows (and the views' current row) when only labels or icons changed.
  void setSections(const std::vector<NavigationSection> &sections, int selected);
  void setSelected(int row);
  int selected() const { return m_selected; }

  int rowCount(const QModelIndex &parent = {}) const override;
  QVariant data(const QModelIndex &index, int role) const override;

private:
  struct Entry {
    QString label;
    QString icon;
  };
  std::vector<Entry> m_entries;
  int m_selected = 0;
};

class NavigationList : public QListView {
  Q_OBJECT
public:
  // Extended rail: label beside the icon; narrow rail: label under it; drawer: one line each.
  enum class Mode { ExtendedRail, NarrowRail, Drawer };

  explicit NavigationList(Mode mode, QWidget *parent = nullptr);

  Mode mode() const { return m_mode; }
  void setMode(Mode mode);
  // The rail's width in this mode (the drawer takes what it is given).
  int preferredWidth() const;
  // The lines a narrow rail shows for a label: up to two, broken where the language allows.
  static QStringList narrowLabelLines(const QFont &font, const QString &label);
  // A focus ring is drawn only when the keyboard brought the focus here.
  bool showsFocusRing() const { return m_keyboardFocus && hasFocus(); }

  void setModel(QAbstractItemModel *model) override;

signals:
  void sectionChosen(int index);
  void escapePressed();

protected:
  void keyPressEvent(QKeyEvent *event) override;
  void mousePressEvent(QMouseEvent *event) override;
  void focusInEvent(QFocusEvent *event) override;

private:
  void followSelection();

  Mode m_mode;
  bool m_keyboardFocus = false;
};
