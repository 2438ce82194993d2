#pragma once
// A computed value or a report cell: nothing, a text, a whole number, a real number or a date.

#include <QDate>
#include <QString>

#include <variant>

using Cell = std::variant<std::monostate, QString, qint64, double, QDate>;

inline bool cellIsNumber(const Cell &c) {
  return std::holds_alternative<qint64>(c) || std::holds_alternative<double>(c);
}
inline double cellNumber(const Cell &c) {
  if (auto i = std::get_if<qint64>(&c)) return double(*i);
  if (auto d = std::get_if<double>(&c)) return *d;
  return 0;
}
