/*
 * Builds a column of text buttons, one for each child record of the given parent, or a muted line
 * when there are none. The rows are made once from the store's current data and do not follow
 * later changes.
 */
#include "child_list.h"

#include "buttons.h"
#include "list_rows.h"
#include "record_detail_screen.h"
#include "record_store.h"
#include "shell_context.h"
#include "theme.h"
#include "translate.h"

#include <QLabel>
#include <QVBoxLayout>

QWidget *makeChildList(ShellContext &context, const TableDefinition &childTable, const Record &parent, QWidget *parentWidget) {
  const RecordData &data = context.store().data();
  const auto children = childRecords(data, childTable, parent);
  if (children.empty()) {
    auto *none = new QLabel(translate(QStringLiteral("None yet.")), parentWidget);
    QPalette muted = none->palette();
    muted.setColor(QPalette::WindowText, Theme::mutedText(none->palette()));
    none->setPalette(muted);
    return none;
  }
  auto *list = new QWidget(parentWidget);
  auto *layout = new QVBoxLayout(list);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(2);
  for (const Record *child : children) {
    QPushButton *row = makeButton(ButtonKind::Text, ::recordTitle(data, child), QString(), list);
    // The click handler copies the key and the id, since the record pointer may not outlive a
    // change to the store. The context is held by reference and must outlive the list.
    const std::string tableKey = childTable.key, id = child->id;
    QObject::connect(row, &QPushButton::clicked, list, [&context, tableKey, id] { openRecordDetail(context, tableKey, id); });
    layout->addWidget(row, 0, Qt::AlignLeading);
  }
  return list;
}
