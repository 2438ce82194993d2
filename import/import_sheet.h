#pragma once
// What any import file is read into: the header's column keys and the data rows, and the one kind
// of failure every reader raises.

#include "user_error.h"

#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <QStringView>

#include <cstdint>
#include <initializer_list>
#include <stdexcept>
#include <vector>

struct ImportSheet;

// A failure of reading or importing a file. Readers run on worker threads, so the sentence is
// translated only where it is shown (message()).
class ImportError : public UserError {
public:
  using UserError::UserError;
};


// Rows of cell texts, held compactly: every text once in one UTF-16 buffer, each cell the number
// of its text, so a text many cells share (a shared string, a repeated date) is stored once and a
// cell costs 4 bytes, not a QString of its own. Rows are read as QStringLists made on demand.
class SheetRows {
public:
  using TextId = std::uint32_t; // 0: the empty text
  class const_iterator {
  public:
    using value_type = QStringList;
    using difference_type = std::ptrdiff_t;
    const_iterator(const SheetRows *rows, std::size_t row) : m_rows(rows), m_row(row) {}
    QStringList operator*() const { return (*m_rows)[m_row]; }
    const_iterator &operator++() {
      ++m_row;
      return *this;
    }
    bool operator==(const const_iterator &other) const { return m_row == other.m_row; }

  private:
    const SheetRows *m_rows;
    std::size_t m_row;
  };

  SheetRows() = default;
  SheetRows(std::initializer_list<QStringList> rows);

  std::size_t size() const { return m_rows.size(); }
  bool empty() const { return m_rows.empty(); }
  qsizetype width(std::size_t row) const { return m_rows[row].count; }
  // Empty past the row's width.
  QStringView cell(std::size_t row, qsizetype column) const {
    const Row &r = m_rows[row];
    return column < qsizetype(r.count) ? text(m_cells[r.first + std::size_t(column)]) : QStringView();
  }
  QStringList operator[](std::size_t row) const;
  QStringList back() const { return (*this)[size() - 1]; }
  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, size()}; }

  // Building: texts first, then rows of their numbers.
  TextId addText(QStringView text);
  TextId addUtf8(QByteArrayView text); // decoded in place, as QString::fromUtf8 reads it
  QStringView text(TextId id) const {
    const Text &t = m_texts[id];
    return QStringView(m_buffer.data() + t.offset, qsizetype(t.size));
  }
  void reserveCharacters(qsizetype characters) { m_buffer.reserve(std::size_t(characters)); }
  // A text given in pieces: appended as they come after pendingStart(), then stored or dropped.
  std::size_t pendingStart() const { return m_buffer.size(); }
  void appendPending(QStringView piece);
  QStringView pending(std::size_t start) const { return QStringView(m_buffer.data() + start, qsizetype(m_buffer.size() - start)); }
  TextId addPending(std::size_t start);
  void dropPending(std::size_t start) { m_buffer.resize(start); }
  void addRow(const TextId *cells, std::size_t count);
  // Replaces a row already added (a row given its place before its cells were read).
  void setRow(std::size_t row, const TextId *cells, std::size_t count);
  void push_back(const QStringList &row);
  void pop_back() { m_rows.pop_back(); }
  void removeEmptyRows();

private:
  friend ImportSheet buildSheet(SheetRows rows);
  struct Text {
    std::uint32_t offset, size;
  };
  struct Row {
    std::uint32_t first, count;
  };
  void makeRoom(qsizetype characters);
  TextId added(std::size_t offset);

  std::vector<char16_t> m_buffer;
  std::vector<Text> m_texts{Text{0, 0}};
  std::vector<TextId> m_cells;
  std::vector<Row> m_rows;
};

// Limits every reader keeps, so no file within the size limit can take the machine down. A table
// has a few dozen fields at most, and a row padded to a header of millions of columns was what
// did. Cells: 200,000 rows of 20 columns; at most 16 bytes each when short, so the rows of any file
// stay under 100 MB. Characters: more than a 15 MB file of delimited text can
// hold, so only cells that share one text many times (a workbook's shared strings) reach it,
// which the import would otherwise copy once per cell.
inline constexpr qsizetype maxImportColumns = 1000;
inline constexpr qsizetype maxImportCells = 4000000;
inline constexpr qint64 maxImportCharacters = 16000000;
ImportError tooManyColumns();
ImportError tooManyCells();
ImportError tooMuchText();

// How a delimited file's bytes became text, for the outcome of its import.
struct TextReading {
  QString encoding;         // "UTF-8", "Windows-1252"; empty for a workbook
  qsizetype unreadable = 0; // bytes that stood for no character, each read as U+FFFD
};

struct ImportSheet {
  QStringList columnKeys;            // normalised, unique, in column order
  // Per data row, the trimmed texts in key order, up to the row's last cell that is not empty:
  // a missing cell is an empty text, so a short row costs nothing for a wide header.
  SheetRows rows;
  TextReading reading;
};

// The header row turned into keys and every later row into trimmed texts; throws ImportError.
// Content beyond maxImportColumns is refused; blank cells there are dropped. The texts of the
// header's columns may hold maxImportCharacters in all.
ImportSheet buildSheet(SheetRows rows);
