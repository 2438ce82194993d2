#pragma once
// The description of a product: its tables, fields and the entries it attaches to them. Built once
// as program text and never changed; stored records refer to it only by table and field keys.

#include "cell.h"
#include "json.h"
#include "print_document.h"
#include "record_data.h"
#include "report_result.h"

#include <QColor>
#include <QDate>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

struct Record;
struct RecordData;
class RecordStore;
struct MoneyFormat;
class ActionPrompts;
class UrlOpener;

enum class FieldType { Text, Multiline, Number, Money, Percent, Date, Choice, Ref, Phone, Email, Toggle };

// Text, multiline, number, money, percent, phone and e-mail are edited as typed text.
bool isTextLike(FieldType type);
bool isNumeric(FieldType type); // number, money, percent

struct FieldDefinition {
  std::string key;
  QString label;
  FieldType type = FieldType::Text;
  bool required = false;
  QStringList options;
  std::string refTable;
  bool showInList = false;
  std::optional<QString> defaultValue;
};

// A field as product definitions write them; options, reference and default are set afterwards.
FieldDefinition makeField(std::string key, const char *label, FieldType type, bool required = false,
                          bool showInList = false);
// A reference to the records of refTable.
FieldDefinition makeRefField(std::string key, const char *label, std::string refTable, bool required = false,
                             bool showInList = false);

struct ComputedColumn {
  QString label;
  std::function<Cell(const Record &, const RecordData &)> compute;
  bool showInList = false;
  bool isMoney = false;
  std::function<QColor(const Record &, const RecordData &)> colour; // empty: no colour
};

struct StatusBadge {
  QString label;
  QColor colour;
};

// What an action works with. The record is a copy of the stored one as the action began: the
// store may change while a form is open.
struct ActionContext {
  RecordStore *store = nullptr;
  Record record;
  ActionPrompts *prompts = nullptr; // forms and confirmations (platform/action_prompts.h)
  UrlOpener *urls = nullptr;        // opening a web address; none on the command line
  int choice = -1;                  // which of the action's choices was picked
};

struct RecordAction {
  QString label;
  QString icon;
  std::function<QCoro::Task<void>(ActionContext)> run;
  std::function<bool(const Record &, const RecordData &)> isVisible;
  // The child table whose records this action adds ("Add part"): the record's page then offers
  // the action alone, not a second plain Add for that table that opens another form.
  std::string addsTo;
  // Ways to do it ("WhatsApp", "SMS"): the button then offers them as a menu and the context says
  // which was picked.
  QStringList choices;
};

struct PrintTemplate {
  QString label;
  std::function<PrintDocument(const Record &, const RecordData &)> build;
};

using RecordRows = std::function<std::vector<const Record *>(const RecordData &)>;

// What a dashboard figure opens when the user clicks it: a table's list with its filter set, a
// report, or exactly the records behind the figure.
struct DashboardTarget {
  std::string table;  // the list of this table
  QString filter;     // an option of the table's filter field; empty: all
  QString report;     // the title of a report of the product (instead of a list)
  RecordRows records; // instead of a list or a report: exactly these records
  QString emptyText;  // shown by that page when none are left

  static DashboardTarget list(std::string table, QString filter = {}) { return {std::move(table), std::move(filter), {}, {}, {}}; }
  static DashboardTarget ofReport(QString title) { return {{}, {}, std::move(title), {}, {}}; }
  static DashboardTarget exactly(RecordRows rows, QString emptyText) { return {{}, {}, {}, std::move(rows), std::move(emptyText)}; }
};

struct DashboardTile {
  QString label;
  std::function<QString(const RecordData &, const MoneyFormat &)> value;
  std::optional<QColor> colour;
  std::optional<DashboardTarget> opens; // none: the tile is only a figure
};

struct DashboardAlert {
  QString title;
  QString emptyText;
  RecordRows rows;
  // What "and N more" opens; none: exactly the alert's rows.
  std::optional<DashboardTarget> opens;
};

// A chart's figures: one entry per period, oldest first.
struct ChartPeriod {
  QDate first, last;          // the days it covers
  std::vector<double> values; // amounts of money, one per series
};

struct ChartData {
  std::vector<ChartPeriod> periods;
};

// A small bar chart under the dashboard's tiles: for every period one bar per series, the values
// shown as money in the store's format.
struct DashboardChart {
  QString title;
  QStringList seriesLabels;
  // What the newest period is called where the figures are read out ("This week"); empty: its dates.
  QString latestPeriodLabel;
  std::function<ChartData(const RecordData &, const QDate &today)> build;
};

struct ReportDefinition {
  QString title;
  QString description;
  std::function<ReportResult(const RecordData &)> build;
  // The table whose records the rows are (ReportResult::rowIds): the report view offers that
  // table's record actions on each row. Empty: rows are figures only.
  std::string rowTable;
};

struct TableDefinition {
  std::string key;
  QString pluralLabel;
  QString singularLabel;
  QString icon;
  std::vector<FieldDefinition> fields;
  // Values the program writes itself (through a record action): shown on the record's page once
  // set, never edited in a form nor listed.
  std::vector<FieldDefinition> recordedFields;
  std::optional<std::string> titleField;
  std::optional<QString> numberPrefix;
  std::vector<ComputedColumn> computedColumns;
  std::vector<RecordAction> actions;
  std::vector<PrintTemplate> printTemplates;
  std::function<std::optional<StatusBadge>(const Record &, const RecordData &)> badge; // may be empty
  std::optional<std::string> parentField;
  bool newestFirst = false;

  // The field whose display text titles a record: titleField, else "number" when numbered,
  // else the first field.
  std::string titleKey() const;
};

// A text setting of the product's own, edited on the settings page under the product's heading
// and on the command line like the business details.
struct SettingDefinition {
  std::string key;
  QString label;
  QString hint; // shown in the empty input; may be empty
};

struct ProductSettings {
  QString heading;
  QString note;
  std::vector<SettingDefinition> texts;
};

struct ProductDefinition {
  std::string id;
  QString name;
  QString tagline;
  QString icon;
  std::vector<TableDefinition> tables;
  std::vector<DashboardTile> dashboardTiles;
  std::vector<DashboardAlert> dashboardAlerts;
  std::optional<DashboardChart> dashboardChart; // none: the dashboard shows no chart
  std::vector<ReportDefinition> reports;
  ProductSettings settings;
  std::function<void(RecordData &)> seedSampleData;
  QString defaultCurrency;

  // A key the product does not have is a programming error.
  const TableDefinition &tableByKey(std::string_view key) const;
  const TableDefinition *findTable(std::string_view key) const;
};

const FieldDefinition *fieldByKey(const TableDefinition &table, std::string_view key);
