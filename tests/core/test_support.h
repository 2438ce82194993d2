#pragma once
// Small fixtures shared by the core tests: a compact product that has one field of every kind,
// file helpers for a data folder, and a way to see what a coroutine threw.

#include "run_task.h"
#include "document_store.h"
#include "record_store.h"
#include "schema.h"
#include "user_error.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace fixture {

// "items" holds one field of every kind; "owners" is what items refer to; "tags" is titled by a
// reference; "plain" has neither title field nor number prefix; "flags" has required fields of
// the kinds whose emptiness is easy to get wrong.
inline const ProductDefinition &testProduct() {
  static const ProductDefinition product = [] {
    using T = FieldType;
    ProductDefinition p;
    p.id = "testshop";
    p.name = QStringLiteral("Test shop");
    p.defaultCurrency = QStringLiteral("Rs");

    TableDefinition owners;
    owners.key = "owners";
    owners.singularLabel = QStringLiteral("Owner");
    owners.pluralLabel = QStringLiteral("Owners");
    owners.titleField = "name";
    owners.fields = {makeField("name", "Name", T::Text)};

    TableDefinition items;
    items.key = "items";
    items.singularLabel = QStringLiteral("Item");
    items.pluralLabel = QStringLiteral("Items");
    items.titleField = "name";
    FieldDefinition kind = makeField("kind", "Kind", T::Choice, false, true);
    kind.options = {QStringLiteral("Ready for pickup"), QStringLiteral("Waiting")};
    items.fields = {makeField("name", "Name", T::Text),
                    makeField("notes", "Notes", T::Multiline),
                    makeField("year", "Model Year", T::Number),
                    makeField("odo", "Odometer", T::Number, false, true),
                    makeField("rate", "Commission", T::Percent),
                    makeField("price", "Price", T::Money),
                    makeField("when", "Date", T::Date, false, true),
                    kind,
                    makeRefField("owner", "Owner", "owners", false, true),
                    makeField("phone", "Phone", T::Phone),
                    makeField("mail", "E-mail", T::Email),
                    makeField("paid", "Paid", T::Toggle)};
    // Shown in rows but never searched; an empty one is dropped; one is kept out of rows.
    items.computedColumns = {
        ComputedColumn{QStringLiteral("Score"), [](const Record &, const RecordData &) -> Cell { return QStringLiteral("zebra"); },
                       true, false, {}},
        ComputedColumn{QStringLiteral("Blank"), [](const Record &, const RecordData &) -> Cell { return {}; }, true, false, {}},
        ComputedColumn{QStringLiteral("Due"), [](const Record &, const RecordData &) -> Cell { return 1500.0; }, false, true, {}}};

    TableDefinition tags;
    tags.key = "tags";
    tags.singularLabel = QStringLiteral("Tag");
    tags.titleField = "owner";
    tags.fields = {makeRefField("owner", "Owner", "owners")};

    TableDefinition plain;
    plain.key = "plain";
    plain.singularLabel = QStringLiteral("Plain");
    plain.newestFirst = true;
    FieldDefinition noOptions = makeField("mood", "Mood", T::Choice);
    FieldDefinition state = makeField("state", "State", T::Choice);
    state.options = {QStringLiteral("Checked in"), QStringLiteral("In progress")};
    plain.fields = {makeField("label", "Label", T::Text), noOptions, state};

    TableDefinition flags;
    flags.key = "flags";
    flags.singularLabel = QStringLiteral("Flag");
    flags.fields = {makeField("flag", "Confirmed", T::Toggle, true), makeField("count", "Count", T::Number, true),
                    makeField("name", "Name", T::Text, true)};

    p.tables = {std::move(owners), std::move(items), std::move(tags), std::move(plain), std::move(flags)};
    return p;
  }();
  return product;
}

inline Json json(const char *text) { return Json::parse(text); }
// Values are compared by their stored text: it shows what differs and checks member order too.
inline QByteArray text(const Json &value) { return QByteArray::fromStdString(jsonText(value)); }

inline Record record(std::string table, std::string id, const char *values = "{}") {
  return Record{std::move(table), std::move(id), json(values)};
}

inline bool writeBytes(const QString &path, const QByteArray &bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

inline std::optional<QByteArray> readBytes(const QString &path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
  return f.readAll();
}

inline std::unique_ptr<RecordStore> makeStore(const ProductDefinition &product, const QString &folder) {
  return std::make_unique<RecordStore>(product,
                                       std::make_unique<DocumentStore>(QString::fromStdString(product.id), folder));
}

// What the awaited task threw, as its message; none when it completed.
template <typename T> QCoro::Task<std::optional<QString>> failureOf(QCoro::Task<T> task) {
  try {
    co_await std::move(task);
  } catch (const UserError &e) {
    co_return e.message();
  } catch (const std::exception &e) {
    co_return QString::fromStdString(e.what());
  }
  co_return std::nullopt;
}

template <typename T> std::optional<QString> waitForFailure(QCoro::Task<T> task) {
  return runTask(failureOf(std::move(task)));
}

} // namespace fixture
