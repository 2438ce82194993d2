#pragma once
// What PDF readers extract and search: each glyph's text, written into its font's character map.
// Readers that take the first character a font's own map gives a glyph would read a contextual
// Arabic form as a presentation form (U+FEB3 for the seen of "سلام") and each half of lam-alef as
// nothing; the drawing knows what every glyph stands for.

#include "print_text.h"

#include <QByteArray>
#include <QHash>
#include <QMap>

#include <vector>

// What each character code of one font reads back as: of the texts it was drawn for, the one drawn
// most often.
class CodeReadings {
public:
  void add(uint code, QStringView text);
  QMap<uint, QString> texts() const;

private:
  // Nearly always a single text, so that one is kept apart.
  struct Uses {
    QString first;
    int count = 0;
    QHash<QString, int> others;
  };
  std::vector<Uses> m_codes;
};

// Four upper-case hex digits, as PDF writes a two-byte code or a UTF-16 unit.
void appendHex4(QByteArray &out, quint16 value);

// The data of a ToUnicode CMap stream for two-byte codes.
QByteArray toUnicodeCMap(const QMap<uint, QString> &texts);
