#pragma once
// Small workshop data sets for the product tests: records are added straight into a RecordData,
// dated relative to a fixed today.

#include "clock.h"
#include "record_data.h"
#include "values.h"
#include "workshop.h"

#include <QDate>
#include <QString>

#include <string>

namespace fixture {

// Wednesday 5 March 2025: far enough from month and year ends that day offsets read plainly.
inline const QDate fixedToday(2025, 3, 5);

inline std::string day(int offset) { return isoDate(fixedToday.addDays(offset)).toStdString(); }

// The stored text form, so comparisons show readable values and tell 1 from 1.0.
inline QString text(const Json &value) { return QString::fromStdString(jsonText(value)); }

inline Json parse(const QString &text) { return parseJson(text.toStdString()).value_or(Json()); }

struct Workshop {
  RecordData data{&workshopDefinition()};

  std::string add(const char *table, Json values, bool numbered = false) {
    return data.addRecord(table, values, numbered).id;
  }
  std::string vehicle(const char *reg = "LEA-1", Json extra = Json::object()) {
    Json v = {{"reg", reg}, {"model", "Civic"}, {"owner", "A. Owner"}, {"phone", "+92 300 0000001"}};
    v.update(extra);
    return add("vehicles", v);
  }
  std::string mechanic(const char *name = "Mechanic", double commission = 0) {
    return add("mechanics", {{"name", name}, {"commission", commission}});
  }
  // A job card with the required fields filled; `extra` overrides or adds values.
  std::string job(const std::string &vehicleId, Json extra = Json::object()) {
    Json v = {{"vehicle", vehicleId}, {"date", day(0)}, {"complaint", "Noise"}, {"status", "Checked in"}};
    v.update(extra);
    return add("jobs", v, true);
  }
  std::string part(const std::string &jobId, Json qty, Json price, const char *item = "Part") {
    return add("parts", {{"job", jobId}, {"item", item}, {"qty", qty}, {"price", price}});
  }
  std::string payment(const std::string &jobId, double amount, int dayOffset = 0) {
    return add("payments", {{"job", jobId}, {"date", day(dayOffset)}, {"amount", amount}, {"method", "Cash"}});
  }

  const Record &get(const char *table, const std::string &id) const { return *data.findRecord(table, id); }
  const Record &jobRecord(const std::string &id) const { return get("jobs", id); }
};

} // namespace fixture
