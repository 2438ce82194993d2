/*
 * Runs tasks nobody awaits and turns a failure into one sentence for a replaceable sink.
 */
#include "task_runner.h"

#include "document_store.h"
#include "translate.h"
#include "user_error.h"

#include <cstdio>

namespace {
ErrorSink &sink() {
  static ErrorSink current;
  return current;
}

QCoro::Task<void> watch(QCoro::Task<void> task) {
  std::exception_ptr failure;
  try {
    co_await task;
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) reportError(failureSentence(failure));
}
} // namespace

void setErrorSink(ErrorSink s) { sink() = std::move(s); }

void reportError(const QString &sentence) {
  if (sink()) sink()(sentence);
  else std::fprintf(stderr, "%s\n", sentence.toUtf8().constData());
}

QString failureSentence(std::exception_ptr failure) {
  try {
    // Rethrowing is how the stored exception's type is found. UserError must be caught before
    // std::exception, its base, or its translated sentence would be lost to the general one.
    std::rethrow_exception(failure);
  } catch (const UserError &e) {
    return e.message();
  } catch (const DocumentError &e) {
    return e.message();
  } catch (const std::exception &e) {
    return translate(QStringLiteral("Something went wrong: {reason}."), {{QStringLiteral("reason"), QString::fromUtf8(e.what())}});
  } catch (...) {
    return translate(QStringLiteral("Something went wrong."));
  }
}

// The task watch returns is dropped at once: a QCoro coroutine starts immediately and runs on
// without it.
void startDetached(QCoro::Task<void> task) { watch(std::move(task)); }
