/*
 * Runs a record action as a coroutine and shows its failure as a message, and builds and places
 * the menu whose picked index can serve as that action's choice.
 */
#include "record_action_runner.h"

#include "form_screen.h"
#include "record_store.h"
#include "schema.h"
#include "shell_context.h"
#include "task_runner.h"
#include "translate.h"

#include <QMenu>

// The record and the screen pointer are held by the coroutine itself, but context and action are
// references and must outlive the run.
QCoro::Task<void> runRecordAction(ShellContext &context, const RecordAction &action, Record record, int choice,
                                  QPointer<QWidget> screen) {
  FormPrompts prompts(context);
  std::exception_ptr failure;
  ActionContext actionContext{&context.store(), std::move(record), &prompts, &context.urlOpener(), choice};
  try {
    QCoro::Task<void> running = action.run(std::move(actionContext));
    co_await running;
  } catch (...) {
    failure = std::current_exception();
  }
  // A refusal is told only while the screen is still there to explain it.
  if (failure && screen) context.showMessage(failureSentence(failure));
}

QMenu *choicesMenu(const RecordAction &action, QWidget *parent, std::function<void(int)> picked) {
  auto *menu = new QMenu(parent);
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->setObjectName(QStringLiteral("choices"));
  menu->setAccessibleName(translate(action.label));
  for (int i = 0; i < action.choices.size(); ++i) {
    QAction *item = menu->addAction(translate(action.choices[i]));
    item->setObjectName(QStringLiteral("choice:") + action.choices[i]);
    // Each item captures its own index, because the caller needs the position in action.choices
    // and not the translated label.
    QObject::connect(item, &QAction::triggered, menu, [picked, i] { picked(i); });
  }
  return menu;
}

void popUnder(QMenu *menu, QWidget *widget, QRect area) {
  // A null area, the default argument, stands for the whole widget.
  if (area.isNull()) area = widget->rect();
  menu->setLayoutDirection(widget->layoutDirection());
  // QMenu lays a right-to-left menu out leftwards from the point it is given.
  const QPoint at = widget->isRightToLeft() ? area.bottomRight() : area.bottomLeft();
  menu->popup(widget->mapToGlobal(at));
}
