/*
 * Implements what the job card buttons do and when each is offered. An action gets a context by
 * value with a copy of the record, the store and the prompts; it either changes the copy's status
 * and saves it, or asks for values in a form and saves them as a new part or payment. Both ways
 * end in saveRecord, so the store has the last word on what is kept. jobActions ties each
 * coroutine to its label, icon and visibility test.
 */
#include "workshop_actions.h"

#include "action_prompts.h"
#include "record_store.h"
#include "values.h"
#include "workshop_figures.h"

#include "translate.h"

#include <algorithm>

namespace {

// The copy in the context is changed and saved: a refused save leaves the stored job card as it
// was, and the store replaces it only once it is valid.
QCoro::Task<void> saveWithStatus(ActionContext ctx, const char *status, bool delivered) {
  if (!ctx.store) co_return;
  Record job = std::move(ctx.record);
  job.values["status"] = status;
  // Stored as ISO date text. When the flag is false, a delivery date the record already has stays
  // as it is.
  if (delivered) job.values["delivered"] = isoDate(today()).toStdString();
  co_await ctx.store->saveRecord(std::move(job));
}

// Adds a child record of the job card holding the given leading values and then the entered values
// of the asked fields, through the store's required check; nothing happens when the form is closed.
QCoro::Task<void> addChildFromForm(ActionContext ctx, std::string tableKey, QString title,
                                   std::vector<FieldDefinition> fields, Json initial, Json leading) {
  // All parameters are taken by value because the coroutine is suspended while the form is open;
  // the field list is read again after that, when a caller's own list could be gone.
  if (!ctx.store || !ctx.prompts) co_return;
  RecordStore *store = ctx.store;
  const QString button = UI_TEXT("Save");
  const std::optional<Json> entered = co_await ctx.prompts->openForm(title, fields, initial, button);
  if (!entered || !entered->is_object()) co_return;
  // Leading values go in first and entered ones on top. For a part, leading holds the job's id and
  // the form adds item, quantity and price. Keys that were not asked for are dropped, so a "job"
  // in the answer cannot move the part to another job card.
  Json values = std::move(leading);
  for (auto it = entered->begin(); it != entered->end(); ++it) {
    const bool asked =
        std::any_of(fields.begin(), fields.end(), [&](const FieldDefinition &f) { return f.key == it.key(); });
    if (asked) values[it.key()] = it.value();
  }
  Record child = store->newRecord(store->product().tableByKey(tableKey));
  // Replaces the whole value object of the new record, not just single keys. Whatever the child
  // needs beyond the form, such as a payment's date, must therefore come in through the leading
  // values.
  child.values = std::move(values);
  co_await store->saveRecord(std::move(child));
}

QCoro::Task<void> addPart(ActionContext ctx) {
  if (!ctx.store) co_return;
  std::vector<FieldDefinition> fields;
  // The job reference is left out because the job card is already known; it is supplied as a
  // leading value instead.
  for (const auto &f : ctx.store->product().tableByKey("parts").fields)
    if (f.key != "job") fields.push_back(f);
  Json initial = Json::object();
  initial["qty"] = 1;
  Json leading = Json::object();
  // The id has to be read before the context is moved into the call below.
  leading["job"] = ctx.record.id;
  co_await addChildFromForm(std::move(ctx), "parts", UI_TEXT("Add part"), std::move(fields), std::move(initial),
                            std::move(leading));
}

QCoro::Task<void> receivePayment(ActionContext ctx) {
  if (!ctx.store) co_return;
  Json initial = Json::object();
  // A prefill only: the user can enter a smaller amount for a part payment.
  initial["amount"] = balanceDue(ctx.record, ctx.store->data());
  initial["method"] = "Cash";
  Json leading = Json::object();
  leading["job"] = ctx.record.id;
  // The form has no date field, so the payment is dated today through the leading values.
  leading["date"] = isoDate(today()).toStdString();
  co_await addChildFromForm(std::move(ctx), "payments", UI_TEXT("Receive payment"), paymentFormFields(),
                            std::move(initial), std::move(leading));
}

QCoro::Task<void> markReady(ActionContext ctx) { co_await saveWithStatus(std::move(ctx), JobStatus::readyForPickup, false); }

QCoro::Task<void> handOver(ActionContext ctx) { co_await saveWithStatus(std::move(ctx), JobStatus::handedOver, true); }

// The last two members start empty; withAddsTo fills in addsTo for an action that creates records
// in another table.
RecordAction action(const char *label, const char *icon, std::function<QCoro::Task<void>(ActionContext)> run,
                    std::function<bool(const Record &, const RecordData &)> isVisible) {
  return RecordAction{QString::fromUtf8(label), QString::fromUtf8(icon), std::move(run), std::move(isVisible), {}, {}};
}

RecordAction withAddsTo(RecordAction action, const char *table) {
  action.addsTo = table;
  return action;
}

} // namespace

// Only the amount is marked as required. The method gets its preselected "Cash" from the initial
// values in receivePayment, not from a default here.
std::vector<FieldDefinition> paymentFormFields() {
  FieldDefinition amount;
  amount.key = "amount";
  amount.label = UI_TEXT("Amount");
  amount.type = FieldType::Money;
  amount.required = true;
  FieldDefinition method;
  method.key = "method";
  method.label = UI_TEXT("Method");
  method.type = FieldType::Choice;
  method.options = {UI_TEXT("Cash"), UI_TEXT("Card"), UI_TEXT("Bank transfer"),
                    UI_TEXT("Mobile wallet")};
  return {amount, method};
}

// The tests lead a job card through its stages: "Mark ready" disappears once the card is ready,
// and that same status makes "Hand over" appear. "Receive payment" looks at the balance and not at
// the status, so it is still offered after a car was handed over unpaid.
std::vector<RecordAction> jobActions() {
  return {
      withAddsTo(action("Add part", "cart-plus", addPart, [](const Record &job, const RecordData &) { return isOpenJob(job); }),
                 "parts"),
      action("Mark ready", "check-circle", markReady,
             [](const Record &job, const RecordData &) {
               return isOpenJob(job) && !hasStatus(job, JobStatus::readyForPickup);
             }),
      action("Receive payment", "banknotes", receivePayment,
             [](const Record &job, const RecordData &data) { return isOwing(balanceDue(job, data), data); }),
      action("Hand over", "car", handOver,
             [](const Record &job, const RecordData &) { return hasStatus(job, JobStatus::readyForPickup); }),
  };
}
