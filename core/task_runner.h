#pragma once
// Tasks started without awaiting them (timers, buttons) go through startDetached, so a failure is
// always told to the user: the desktop shows it in its message bar, the command line prints it.

#include <qcoro/qcorotask.h>

#include <QString>

#include <exception>
#include <functional>

using ErrorSink = std::function<void(const QString &sentence)>;

// Replaces the one sink; without one, failures go to standard error.
void setErrorSink(ErrorSink sink);
void reportError(const QString &sentence);

// The sentence to show for a failure: a UserError's or DocumentError's own sentence, or a general
// one naming what went wrong.
QString failureSentence(std::exception_ptr failure);

void startDetached(QCoro::Task<void> task);
