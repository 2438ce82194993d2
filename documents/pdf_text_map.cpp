/*
 * Tallies which text each character code of a font was drawn for and writes the winners as the
 * body of a ToUnicode CMap. CodeReadings::add takes one glyph at a time while text is drawn;
 * texts() then settles on one text per code, and toUnicodeCMap turns that map into bfchar blocks,
 * with appendHex4 writing both codes and UTF-16 units.
 */
#include "pdf_text_map.h"

#include <QHash>
#include <QMap>

#include <algorithm>

void appendHex4(QByteArray &out, quint16 value) {
  static const char hex[] = "0123456789ABCDEF";
  out += hex[(value >> 12) & 15];
  out += hex[(value >> 8) & 15];
  out += hex[(value >> 4) & 15];
  out += hex[value & 15];
}

QByteArray toUnicodeCMap(const QMap<uint, QString> &texts) {
  QByteArray cmap =
      "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
      "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
      "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
      "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
  QList<std::pair<uint, QString>> mapped;
  for (auto it = texts.begin(); it != texts.end(); ++it)
    if (!it.value().isEmpty()) mapped.append({it.key(), it.value()});
  // At most 100 mappings to a block.
  for (qsizetype from = 0; from < mapped.size(); from += 100) {
    // Each block states its exact count up front, so 250 mappings come out as blocks of 100, 100
    // and 50.
    const qsizetype n = std::min<qsizetype>(100, mapped.size() - from);
    cmap += QByteArray::number(n) + " beginbfchar\n";
    for (qsizetype k = from; k < from + n; ++k) {
      cmap += '<';
      appendHex4(cmap, quint16(mapped[k].first));
      cmap += "> <";
      // A text may hold several units: a ligature's letters follow one another, and a character
      // beyond U+FFFF is written as its two surrogates.
      for (QChar c : mapped[k].second) appendHex4(cmap, c.unicode());
      cmap += ">\n";
    }
    cmap += "endbfchar\n";
  }
  cmap += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
  return cmap;
}

void CodeReadings::add(uint code, QStringView text) {
  if (code >= m_codes.size()) m_codes.resize(code + 1);
  Uses &uses = m_codes[code];
  // A count of zero marks a code not met before.
  if (uses.count == 0) uses.first = text.toString();
  if (text == uses.first) ++uses.count;
  else ++uses.others[text.toString()];
}

QMap<uint, QString> CodeReadings::texts() const {
  QMap<uint, QString> out;
  for (std::size_t code = 0; code < m_codes.size(); ++code) {
    const Uses &uses = m_codes[code];
    // Growing m_codes leaves unused entries between the codes added.
    if (uses.count == 0 && uses.others.isEmpty()) continue;
    // A tie goes to the text that sorts first, so the same drawing always gives the same file.
    QString best = uses.first;
    int most = uses.count;
    for (auto it = uses.others.begin(); it != uses.others.end(); ++it)
      if (it.value() > most || (it.value() == most && it.key() < best)) {
        best = it.key();
        most = it.value();
      }
    out.insert(uint(code), best);
  }
  return out;
}
