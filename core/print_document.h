#pragma once
// A printable document, laid out by the documents library; built by print templates and reports.

#include <QString>
#include <QStringList>

#include <optional>
#include <set>
#include <utility>
#include <vector>

struct PrintTable {
  QStringList headings;
  std::vector<QStringList> rows;
  std::optional<QStringList> totalsRow;
  std::set<int> rightAligned;
};

struct PrintDocument {
  QString title;
  QString number;
  QString dateText;
  std::vector<std::pair<QString, QString>> infoRows;
  std::vector<PrintTable> tables;
  std::vector<std::pair<QString, QString>> totalsRows;
  QString note;
  QStringList signatureLabels;
};
