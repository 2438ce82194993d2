/*
 * Assembles the product's whole description as data: five tables linked by reference fields, then
 * the dashboard, reports, settings and sample data that work on them. Column, badge, action and
 * print code comes from the sibling modules and is attached to the table it serves. Tables and
 * fields are tied together by plain string keys, which the actions and reports use again to read
 * stored values, so a renamed key has to change there too. The description is built on the first
 * request and shared from then on.
 */
#include "workshop.h"

#include "workshop_actions.h"
#include "workshop_dashboard.h"
#include "workshop_figures.h"
#include "workshop_print.h"
#include "workshop_reminders.h"
#include "workshop_sample.h"

#include "translate.h"

namespace {

// The options are set after makeField has returned, since they are not among its arguments. The
// default is left alone; withDefault adds it where one is wanted.
FieldDefinition choice(std::string key, const char *label, QStringList options, bool showInList) {
  auto f = makeField(std::move(key), label, FieldType::Choice, false, showInList);
  f.options = std::move(options);
  return f;
}

// Takes the field by value and hands it back, so it can wrap a makeField or choice call inside an
// initializer list. For a choice, the value given should be spelled exactly like one of its
// options, as "Checked in" and "Cash" are.
FieldDefinition withDefault(FieldDefinition f, const char *value) {
  f.defaultValue = QString::fromUtf8(value);
  return f;
}

// Each table is filled as a local and moved into the product at the end. References name their
// table by key, so the job cards can point at vehicles and mechanics before those tables exist
// here.
ProductDefinition build() {
  using T = FieldType;
  ProductDefinition p;
  p.id = "quellmark";
  p.name = QStringLiteral("Torquell");
  p.tagline = UI_TEXT("Job cards with parts and labour, mechanics, payments, printed invoices, vehicle "
                             "service history and next-service reminders.");
  p.icon = QStringLiteral("car-repair");
  p.defaultCurrency = QStringLiteral("Rs");

  TableDefinition jobs;
  jobs.key = "jobs";
  jobs.pluralLabel = UI_TEXT("Job cards");
  jobs.singularLabel = UI_TEXT("Job card");
  jobs.icon = QStringLiteral("clipboard");
  jobs.numberPrefix = QStringLiteral("JC-");
  // Must be the key of a field in the same table, here the vehicle reference that opens the field
  // list.
  jobs.parentField = "vehicle";
  jobs.newestFirst = true;
  // The status texts are also what JobState is told apart by, and any other text counts as Other,
  // which is an open state. A status added or reworded here therefore needs the same change where
  // statuses are compared.
  jobs.fields = {
      makeRefField("vehicle", "Vehicle", "vehicles", true, true),
      withDefault(makeField("date", "Received on", T::Date, true, true), "today"),
      makeField("odo", "Odometer", T::Number, false, false),
      makeField("complaint", "Customer complaint", T::Multiline, true, false),
      makeField("work", "Work done", T::Multiline, false, false),
      makeRefField("mechanic", "Mechanic", "mechanics", false, true),
      makeField("labour", "Labour charges", T::Money, false, false),
      makeField("discount", "Discount", T::Money, false, false),
      makeField("promised", "Promised delivery", T::Date, false, false),
      makeField("nextservice", "Next service due on", T::Date, false, false),
      withDefault(choice("status", "Status",
                         {UI_TEXT("Checked in"), UI_TEXT("In progress"), UI_TEXT("Waiting for parts"),
                          UI_TEXT("Ready for pickup"), UI_TEXT("Handed over"), UI_TEXT("Cancelled")},
                         false),
                  "Checked in"),
  };
  // Kept apart from the fields above: the "Hand over" action writes this date itself when it
  // changes the status.
  jobs.recordedFields = {makeField("delivered", "Handed over on", T::Date, false, false)};

  jobs.computedColumns = jobColumns();
  // The badge is passed as a function, while the columns, actions and print templates around it
  // are the results of calls made now.
  jobs.badge = jobStatusBadge;
  jobs.actions = jobActions();
  jobs.printTemplates = jobPrintTemplates();

  TableDefinition vehicles;
  vehicles.key = "vehicles";
  vehicles.pluralLabel = UI_TEXT("Vehicles");
  vehicles.singularLabel = UI_TEXT("Vehicle");
  vehicles.icon = QStringLiteral("car");
  vehicles.titleField = "reg";
  vehicles.fields = {
      makeField("reg", "Registration number", T::Text, true, false),
      makeField("model", "Make and model", T::Text, false, true),
      makeField("year", "Model year", T::Number, false, false),
      makeField("owner", "Owner name", T::Text, true, true),
      makeField("phone", "Owner phone", T::Phone, false, false),
      makeField("chassis", "Chassis / VIN", T::Text, false, false),
      // Set by "Send reminder", so the same reminder is not sent twice.
      makeField(reminderSentField, "Reminder sent on", T::Date, false, false),
  };

  vehicles.computedColumns = vehicleColumns();
  vehicles.badge = vehicleServiceBadge;
  vehicles.actions = vehicleActions();

  TableDefinition mechanics;
  mechanics.key = "mechanics";
  mechanics.pluralLabel = UI_TEXT("Mechanics");
  mechanics.singularLabel = UI_TEXT("Mechanic");
  mechanics.icon = QStringLiteral("engineer");
  mechanics.titleField = "name";
  // The commission is a percentage of labour: the mechanic report multiplies the two and divides
  // by 100.
  mechanics.fields = {
      makeField("name", "Name", T::Text, true, false),
      makeField("phone", "Phone", T::Phone, false, true),
      withDefault(choice("skill", "Skill",
                         {UI_TEXT("General"), UI_TEXT("Engine"), UI_TEXT("Electrical"),
                          UI_TEXT("Denting and painting"), QStringLiteral("AC"), UI_TEXT("Tyres and alignment")},
                         true),
                  "General"),
      makeField("commission", "Labour commission", T::Percent, false, false),
  };

  mechanics.computedColumns = mechanicColumns();

  TableDefinition parts;
  parts.key = "parts";
  parts.pluralLabel = UI_TEXT("Parts used");
  parts.singularLabel = UI_TEXT("Part");
  parts.icon = QStringLiteral("gear");
  parts.titleField = "item";
  parts.parentField = "job";
  // The "Add part" form copies this list without the job reference, so a field added here appears
  // in that form as well.
  parts.fields = {
      makeRefField("job", "Job card", "jobs", true, false),
      makeField("item", "Part", T::Text, true, true),
      makeField("qty", "Quantity", T::Number, true, true),
      makeField("price", "Unit price", T::Money, true, true),
  };

  parts.computedColumns = partColumns();

  TableDefinition payments;
  payments.key = "payments";
  payments.pluralLabel = UI_TEXT("Payments");
  payments.singularLabel = UI_TEXT("Payment");
  payments.icon = QStringLiteral("banknotes");
  payments.titleField = "date";
  payments.parentField = "job";
  payments.newestFirst = true;
  // The "Receive payment" form does not copy this list. It repeats the amount and the four methods
  // in paymentFormFields, so a new method has to be added in both places.
  payments.fields = {
      makeRefField("job", "Job card", "jobs", true, true),
      // The date is the row's title already; the list shows how it was paid instead.
      withDefault(makeField("date", "Date", T::Date, true, false), "today"),
      makeField("amount", "Amount", T::Money, true, true),
      withDefault(choice("method", "Method",
                         {UI_TEXT("Cash"), UI_TEXT("Card"), UI_TEXT("Bank transfer"),
                          UI_TEXT("Mobile wallet")},
                         true),
                  "Cash"),
  };

  // The locals are moved from here and must not be read afterwards, so anything still to be set on
  // a table belongs above this line.
  p.tables = {std::move(jobs), std::move(vehicles), std::move(mechanics), std::move(parts), std::move(payments)};
  p.dashboardTiles = workshopTiles();
  p.dashboardAlerts = workshopAlerts();
  p.dashboardChart = workshopChart();
  p.reports = workshopReports();
  p.settings = reminderSettings();
  p.seedSampleData = seedWorkshopSample;
  return p;
}

} // namespace

const ProductDefinition &workshopDefinition() {
  // A function-local static is initialised once, even when several threads make the first call
  // together, and the reference stays valid until the program ends.
  static const ProductDefinition product = build();
  return product;
}
