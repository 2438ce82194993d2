#include "delete_refusal.h"

#include "confirm_dialog.h"
#include "record_detail_screen.h"
#include "record_store.h"
#include "shell_context.h"
#include "task_runner.h"
#include "translate.h"
#include "user_error.h"

#include <optional>
#include <string>

namespace {

struct InUse {
  std::string tableKey, id;
  Question question;
};

// Kept out of the coroutine: g++ 12 cannot put QStringLiteral's array into a coroutine frame.
std::optional<InUse> inUseQuestion(const RecordStore &store, std::exception_ptr failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const RecordInUseError &refusal) {
    const Record *named = store.data().findRecord(refusal.tableKey(), refusal.id());
    if (!named) return std::nullopt;
    InUse out{refusal.tableKey(), refusal.id(), {}};
    out.question.objectName = QStringLiteral("recordInUse");
    out.question.title = translate(QStringLiteral("This record is still in use"));
    out.question.message = refusal.message();
    out.question.quietLabel = translate(QStringLiteral("Close"));
    out.question.primaryLabel =
        translate(QStringLiteral("Open {name}"), {{QStringLiteral("name"), store.recordTitle(named)}});
    // Opening a record changes nothing, so Enter may answer.
    out.question.enterPressesPrimary = true;
    return out;
  } catch (...) {
    return std::nullopt;
  }
}

} // namespace

QCoro::Task<void> tellDeleteRefusal(ShellContext &context, std::exception_ptr failure) {
  std::optional<InUse> inUse = inUseQuestion(context.store(), failure);
  if (!inUse) {
    context.showMessage(failureSentence(failure));
    co_return;
  }
  QWidget *parent = context.window();
  const bool open = co_await ask(parent, inUse->question);
  // The record may have gone while the question was open.
  if (open && context.store().data().findRecord(inUse->tableKey, inUse->id))
    openRecordDetail(context, inUse->tableKey, inUse->id);
}
