#pragma once
// Running a record action from a screen (a record's page, a report's row): its forms as pages and
// its confirmations as dialogs, links through the shell's URL opener, and a refusal told in the
// message bar while the screen that started it is still there. An action with choices gets a menu.

#include "record_data.h"

#include <QPointer>
#include <QRect>

#include <qcoro/qcorotask.h>

#include <functional>

class QMenu;
class QWidget;
class ShellContext;
struct RecordAction;

QCoro::Task<void> runRecordAction(ShellContext &context, const RecordAction &action, Record record, int choice,
                                  QPointer<QWidget> screen);

// A menu of the action's choices, translated and named; `picked` gets the index of the one chosen.
// It deletes itself once closed.
QMenu *choicesMenu(const RecordAction &action, QWidget *parent, std::function<void(int)> picked);
// Shows the menu under `area` of `widget` (all of it by default), from its leading edge, without
// waiting for it (QMenu::exec would run an event loop of its own).
void popUnder(QMenu *menu, QWidget *widget, QRect area = {});
