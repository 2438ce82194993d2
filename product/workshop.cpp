#include "workshop.h"

#include "workshop_actions.h"
#include "workshop_dashboard.h"
#include "workshop_figures.h"
#include "workshop_print.h"
#include "workshop_sample.h"

namespace {

FieldDefinition choice(std::string key, const char *label, QStringList options, bool showInList) {
  auto f = makeField(std::move(key), label, FieldType::Choice, false, showInList);
  f.options = std::move(options);
  return f;
}

FieldDefinition withDefault(FieldDefinition f, const char *value) {
  f.defaultValue = QString::fromUtf8(value);
  return f;
}

ProductDefinition build() {
  using T = FieldType;
  ProductDefinition p;
  p.id = "quellmark";
  p.name = QStringLiteral("Torquell");
  p.tagline = QStringLiteral("Job cards with parts and labour, mechanics, payments, printed invoices, vehicle "
                             "service history and next-service reminders.");
  p.icon = QStringLiteral("car-repair");
  p.defaultCurrency = QStringLiteral("Rs");

  TableDefinition jobs;
  jobs.key = "jobs";
  jobs.pluralLabel = QStringLiteral("Job cards");
  jobs.singularLabel = QStringLiteral("Job card");
  jobs.icon = QStringLiteral("clipboard");
  jobs.numberPrefix = QStringLiteral("JC-");
  jobs.parentField = "vehicle";
  jobs.newestFirst = true;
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
                         {QStringLiteral("Checked in"), QStringLiteral("In progress"), QStringLiteral("Waiting for parts"),
                          QStringLiteral("Ready for pickup"), QStringLiteral("Handed over"), QStringLiteral("Cancelled")},
                         false),
                  "Checked in"),
  };

  jobs.computedColumns = jobColumns();
  jobs.badge = jobStatusBadge;
  jobs.actions = jobActions();
  jobs.printTemplates = jobPrintTemplates();

  TableDefinition vehicles;
  vehicles.key = "vehicles";
  vehicles.pluralLabel = QStringLiteral("Vehicles");
  vehicles.singularLabel = QStringLiteral("Vehicle");
  vehicles.icon = QStringLiteral("car");
  vehicles.titleField = "reg";
  vehicles.fields = {
      makeField("reg", "Registration number", T::Text, true, false),
      makeField("model", "Make and model", T::Text, false, true),
      makeField("year", "Model year", T::Number, false, false),
      makeField("owner", "Owner name", T::Text, true, true),
      makeField("phone", "Owner phone", T::Phone, false, false),
      makeField("chassis", "Chassis / VIN", T::Text, false, false),
  };

  vehicles.computedColumns = vehicleColumns();
  vehicles.badge = vehicleServiceBadge;

  TableDefinition mechanics;
  mechanics.key = "mechanics";
  mechanics.pluralLabel = QStringLiteral("Mechanics");
  mechanics.singularLabel = QStringLiteral("Mechanic");
  mechanics.icon = QStringLiteral("engineer");
  mechanics.titleField = "name";
  mechanics.fields = {
      makeField("name", "Name", T::Text, true, false),
      makeField("phone", "Phone", T::Phone, false, true),
      withDefault(choice("skill", "Skill",
                         {QStringLiteral("General"), QStringLiteral("Engine"), QStringLiteral("Electrical"),
                          QStringLiteral("Denting and painting"), QStringLiteral("AC"), QStringLiteral("Tyres and alignment")},
                         true),
                  "General"),
      makeField("commission", "Labour commission", T::Percent, false, false),
  };

  mechanics.computedColumns = mechanicColumns();

  TableDefinition parts;
  parts.key = "parts";
  parts.pluralLabel = QStringLiteral("Parts used");
  parts.singularLabel = QStringLiteral("Part");
  parts.icon = QStringLiteral("gear");
  parts.titleField = "item";
  parts.parentField = "job";
  parts.fields = {
      makeRefField("job", "Job card", "jobs", true, false),
      makeField("item", "Part", T::Text, true, true),
      makeField("qty", "Quantity", T::Number, true, true),
      makeField("price", "Unit price", T::Money, true, true),
  };

  parts.computedColumns = partColumns();

  TableDefinition payments;
  payments.key = "payments";
  payments.pluralLabel = QStringLiteral("Payments");
  payments.singularLabel = QStringLiteral("Payment");
  payments.icon = QStringLiteral("banknotes");
  payments.titleField = "date";
  payments.parentField = "job";
  payments.newestFirst = true;
  payments.fields = {
      makeRefField("job", "Job card", "jobs", true, true),
      withDefault(makeField("date", "Date", T::Date, true, true), "today"),
      makeField("amount", "Amount", T::Money, true, true),
      withDefault(choice("method", "Method",
                         {QStringLiteral("Cash"), QStringLiteral("Card"), QStringLiteral("Bank transfer"),
                          QStringLiteral("Mobile wallet")},
                         false),
                  "Cash"),
  };

  p.tables = {std::move(jobs), std::move(vehicles), std::move(mechanics), std::move(parts), std::move(payments)};
  p.dashboardTiles = workshopTiles();
  p.dashboardAlerts = workshopAlerts();
  p.dashboardChart = workshopChart();
  p.reports = workshopReports();
  p.seedSampleData = seedWorkshopSample;
  return p;
}

} // namespace

const ProductDefinition &workshopDefinition() {
  static const ProductDefinition product = build();
  return product;
}
