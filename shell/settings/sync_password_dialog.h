#pragma once
// Asks for the sync password, to turn sync on or to set a new one. It checks nothing itself: the
// length rule and every other check belong to turning sync on.

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

class QWidget;

// The password exactly as typed; none when the dialog was cancelled or closed.
QCoro::Task<std::optional<QString>> askSyncPassword(QWidget *parent, bool newPassword);
