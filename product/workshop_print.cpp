/*
 * Builds the two printable documents of a job card as PrintDocument values. jobPrintTemplates
 * pairs each title with its builder, and both builders start from documentHead, which follows the
 * job's vehicle and mechanic references and fills the shared head. The invoice then adds parts,
 * labour and totals, while the job card adds the promised date and the work description.
 */
#include "workshop_print.h"

#include "values.h"
#include "workshop_figures.h"

namespace {

// Printed amounts are whole, whatever the decimals chosen for the screens.
MoneyFormat printMoney(const RecordData &data) {
  // Works on a copy, so the decimals chosen for the screens stay as they are.
  MoneyFormat money = moneyFormatOf(data);
  money.decimals = 0;
  return money;
}

QString amount(double value) { return formatAmount(value, 0); }

// A reference that names no record arrives here as null and gives an empty text, so the head can
// still be built for a job without a vehicle or mechanic.
QString text(const Record *record, std::string_view key) { return record ? textValue(*record, key) : QString(); }

PrintDocument documentHead(const char *title, const Record &job, const RecordData &data) {
  const Record *vehicle = referencedRecord(data, job, "vehicle", "vehicles");
  const Record *mechanic = referencedRecord(data, job, "mechanic", "mechanics");
  const QString dot = QStringLiteral(" · ");
  PrintDocument doc;
  doc.title = QString::fromUtf8(title);
  doc.number = textValue(job, "number");
  doc.dateText = displayDate(dateValue(job, "date"));
  doc.infoRows = {
      {QStringLiteral("Customer"), joinIsolated({text(vehicle, "owner"), text(vehicle, "phone")}, dot)},
      {QStringLiteral("Vehicle"), joinIsolated({text(vehicle, "reg"), text(vehicle, "model")}, dot)},
      {QStringLiteral("Odometer"), amount(numericValue(job, "odo"))},
      {QStringLiteral("Mechanic"), text(mechanic, "name")},
  };
  return doc;
}

} // namespace

PrintDocument jobCardDocument(const Record &job, const RecordData &data) {
  PrintDocument doc = documentHead("Job card", job, data);
  doc.infoRows.emplace_back(QStringLiteral("Promised delivery"), displayDate(dateValue(job, "promised")));
  PrintTable table;
  table.headings = {QStringLiteral("Customer complaint"), QStringLiteral("Work to do")};
  table.rows.push_back({textValue(job, "complaint"), textValue(job, "work")});
  doc.tables.push_back(std::move(table));
  doc.signatureLabels = {QStringLiteral("Customer"), QStringLiteral("Service advisor")};
  return doc;
}

PrintDocument invoiceDocument(const Record &job, const RecordData &data) {
  const MoneyFormat money = printMoney(data);
  PrintDocument doc = documentHead("Invoice", job, data);

  PrintTable table;
  table.headings = {QStringLiteral("Item"), QStringLiteral("Qty"), QStringLiteral("Price"), QStringLiteral("Amount")};
  // Column indexes count from 0, so these are Qty, Price and Amount.
  table.rightAligned = {1, 2, 3};
  for (const auto &part : data.allRecords("parts")) {
    const Json *ref = valueOf(part, "job");
    // The type is checked before get_ref, which throws on a value that is not a string. A part
    // without a text reference, or with another job's id, is left out.
    if (!ref || !ref->is_string() || ref->get_ref<const std::string &>() != job.id) continue;
    const double qty = numericValue(part, "qty");
    const double price = numericValue(part, "price");
    table.rows.push_back({textValue(part, "item"), amount(qty), amount(price), amount(qty * price)});
  }
  const double labour = numericValue(job, "labour");
  // Labour is billed as one unit, so its price and amount are equal; a job without labour gets no
  // such row.
  if (labour > 0)
    table.rows.push_back({QStringLiteral("Labour: ") + isolated(textValue(job, "work")), QStringLiteral("1"),
                          amount(labour), amount(labour)});
  doc.tables.push_back(std::move(table));

  const double discount = numericValue(job, "discount");
  if (discount > 0) doc.totalsRows.emplace_back(QStringLiteral("Discount"), money.formatMoney(discount));
  // The totals come from the shared figures, not from adding up the printed rows, so they follow
  // the same calculations as the screens.
  doc.totalsRows.emplace_back(QStringLiteral("Total"), money.formatMoney(jobTotal(job, data)));
  doc.totalsRows.emplace_back(QStringLiteral("Paid"), money.formatMoney(amountPaid(job, data)));
  doc.totalsRows.emplace_back(QStringLiteral("Balance"), money.formatMoney(balanceDue(job, data)));

  if (auto next = dateValue(job, "nextservice"))
    doc.note = QStringLiteral("Next service due on ") + isolated(displayDate(next)) + QLatin1Char('.');
  doc.signatureLabels = {QStringLiteral("Customer"), QStringLiteral("Workshop")};
  return doc;
}

std::vector<PrintTemplate> jobPrintTemplates() {
  return {
      PrintTemplate{QStringLiteral("Invoice"), invoiceDocument},
      PrintTemplate{QStringLiteral("Job card"), jobCardDocument},
  };
}
