#include "pdf_text_map.h"

#include <QHash>
#include <QMap>
#include <QRegularExpression>

#include <algorithm>
#include <optional>

namespace {

// The objects of a PDF as Qt's writer lays it out: one cross-reference table, every object in use.
class PdfObjects {
public:
  bool read(const QByteArray &data) {
    m_data = data;
    const qsizetype at = data.lastIndexOf("startxref");
    if (at < 0) return false;
    qsizetype pos = at + 9;
    const auto table = number(pos);
    if (!table || !data.mid(*table, 4).startsWith("xref")) return false;
    m_xref = *table;
    pos = m_xref + 4;
    for (;;) {
      const qsizetype mark = pos;
      const auto first = number(pos);
      const auto count = number(pos);
      if (!first || !count) {
        pos = mark;
        break;
      }
      for (qint64 k = 0; k < *count; ++k) {
        const auto offset = number(pos);
        const auto generation = number(pos);
        skipSpace(pos);
        if (!offset || !generation || pos >= data.size()) return false;
        if (data.at(pos) == 'n') m_offsets.insert(int(*first + k), *offset);
        ++pos;
      }
    }
    skipSpace(pos);
    if (!data.mid(pos, 7).startsWith("trailer")) return false;
    const qsizetype open = data.indexOf("<<", pos);
    const qsizetype close = data.indexOf("startxref", pos);
    if (open < 0 || close < open) return false;
    m_trailer = data.mid(open, close - open).trimmed();
    for (qsizetype offset : std::as_const(m_offsets))
      if (offset <= 0 || offset >= m_xref) return false;
    m_starts = m_offsets.values();
    std::sort(m_starts.begin(), m_starts.end());
    return !m_offsets.isEmpty();
  }

  const QByteArray &trailer() const { return m_trailer; }

  // From "N 0 obj" up to the next object or the cross-reference table.
  QByteArray object(int number) const {
    const auto it = m_offsets.find(number);
    if (it == m_offsets.end()) return {};
    return m_data.mid(*it, end(*it) - *it);
  }

  // The decoded data of a stream object; its length may be an indirect object.
  std::optional<QByteArray> stream(int number) const {
    const QByteArray text = object(number);
    const qsizetype start = text.indexOf("stream");
    if (start < 0) return std::nullopt;
    const QByteArray dictionary = text.left(start);
    qsizetype length = -1;
    static const QRegularExpression indirect(QStringLiteral(R"(/Length (\d+) 0 R)"));
    static const QRegularExpression direct(QStringLiteral(R"(/Length (\d+))"));
    if (const auto m = indirect.match(QString::fromLatin1(dictionary)); m.hasMatch()) {
      qsizetype pos = 0;
      const QByteArray value = object(m.captured(1).toInt());
      const qsizetype at = value.indexOf("obj");
      if (at < 0) return std::nullopt;
      pos = at + 3;
      const auto n = numberIn(value, pos);
      if (!n) return std::nullopt;
      length = *n;
    } else if (const auto d = direct.match(QString::fromLatin1(dictionary)); d.hasMatch()) {
      length = d.captured(1).toLongLong();
    }
    qsizetype data = start + 6;
    if (text.mid(data, 2) == "\r\n") data += 2;
    else if (data < text.size() && text.at(data) == '\n') ++data;
    if (length < 0 || data + length > text.size()) return std::nullopt;
    QByteArray bytes = text.mid(data, length);
    if (!dictionary.contains("/FlateDecode")) return bytes;
    // qUncompress reads zlib data behind a size hint; the buffer grows when the hint is short.
    const quint32 hint = quint32(std::min<qsizetype>(bytes.size() * 8, 1 << 24));
    QByteArray zlib(4, Qt::Uninitialized);
    zlib[0] = char(hint >> 24);
    zlib[1] = char(hint >> 16);
    zlib[2] = char(hint >> 8);
    zlib[3] = char(hint);
    QByteArray plain = qUncompress(zlib + bytes);
    if (plain.isEmpty() && !bytes.isEmpty()) return std::nullopt;
    return plain;
  }

  // The same file with some objects replaced, under a new cross-reference table.
  QByteArray rewritten(const QMap<int, QByteArray> &replaced) const {
    QList<std::pair<qsizetype, int>> order;
    for (auto it = m_offsets.begin(); it != m_offsets.end(); ++it) order.append({it.value(), it.key()});
    std::sort(order.begin(), order.end());
    QByteArray out = m_data.left(order.front().first);
    QMap<int, qsizetype> offsets;
    for (const auto &[offset, number] : order) {
      offsets.insert(number, out.size());
      out += replaced.contains(number) ? replaced.value(number) : m_data.mid(offset, end(offset) - offset);
    }
    const qsizetype table = out.size();
    const int size = offsets.lastKey() + 1;
    out += "xref\n0 " + QByteArray::number(size) + "\n";
    for (int n = 0; n < size; ++n) {
      if (offsets.contains(n))
        out += QByteArray::number(offsets.value(n)).rightJustified(10, '0') + " 00000 n \n";
      else
        out += "0000000000 65535 f \n";
    }
    out += "trailer\n" + m_trailer + "\nstartxref\n" + QByteArray::number(table) + "\n%%EOF\n";
    return out;
  }

private:
  qsizetype end(qsizetype offset) const {
    const auto next = std::upper_bound(m_starts.begin(), m_starts.end(), offset);
    return next == m_starts.end() ? m_xref : *next;
  }

  void skipSpace(qsizetype &pos) const {
    while (pos < m_data.size() && QByteArrayView(" \r\n\t").contains(m_data.at(pos))) ++pos;
  }

  std::optional<qint64> number(qsizetype &pos) const { return numberIn(m_data, pos); }

  static std::optional<qint64> numberIn(const QByteArray &data, qsizetype &pos) {
    while (pos < data.size() && QByteArrayView(" \r\n\t").contains(data.at(pos))) ++pos;
    const qsizetype start = pos;
    while (pos < data.size() && data.at(pos) >= '0' && data.at(pos) <= '9') ++pos;
    if (pos == start || pos - start > 15) return std::nullopt;
    return data.mid(start, pos - start).toLongLong();
  }

  QByteArray m_data;
  QMap<int, qsizetype> m_offsets;
  QList<qsizetype> m_starts;
  qsizetype m_xref = 0;
  QByteArray m_trailer;
};

std::optional<int> reference(const QByteArray &text, const char *key) {
  const QRegularExpression pattern(QLatin1Char('/') + QLatin1String(key) + QStringLiteral(R"(\s+(\d+)\s+0\s+R)"));
  const auto m = pattern.match(QString::fromLatin1(text));
  if (!m.hasMatch()) return std::nullopt;
  return m.captured(1).toInt();
}

// The references inside the dictionary or array that follows the key.
QList<std::pair<QString, int>> entries(const QByteArray &text, const char *key, const char *open, const char *close) {
  QList<std::pair<QString, int>> out;
  const qsizetype at = text.indexOf(QByteArray("/") + key);
  if (at < 0) return out;
  const qsizetype from = text.indexOf(open, at);
  const qsizetype to = text.indexOf(close, from + 1);
  if (from < 0 || to < 0) return out;
  static const QRegularExpression named(QStringLiteral(R"((?:/(\S+)\s+)?(\d+)\s+0\s+R)"));
  const QString inside = QString::fromLatin1(text.mid(from + 1, to - from - 1));
  for (auto it = named.globalMatch(inside); it.hasNext();) {
    const auto m = it.next();
    out.append({m.captured(1), m.captured(2).toInt()});
  }
  return out;
}

// One text object of a page: its font's resource name and the codes it shows.
struct TextObject {
  QString font;
  QList<uint> codes;
};

// Qt writes every text object as "BT", the font, then one positioned code per line, and "ET"; a
// synthesized bold face repeats the codes after "/Span", which add no text. Read byte by byte: a
// long report has hundreds of thousands of these lines.
QList<TextObject> textObjects(const QByteArray &content) {
  QList<TextObject> out;
  bool inside = false;
  bool repeating = false;
  qsizetype pos = 0;
  while (pos < content.size()) {
    qsizetype end = content.indexOf('\n', pos);
    if (end < 0) end = content.size();
    QByteArrayView line = QByteArrayView(content).sliced(pos, end - pos).trimmed();
    pos = end + 1;
    if (line == "BT") {
      out.append(TextObject());
      inside = true;
      repeating = false;
    } else if (line == "ET") {
      inside = false;
    } else if (!inside || repeating) {
      continue;
    } else if (line.startsWith("/Span")) {
      repeating = true;
    } else if (line.startsWith('/') && line.contains(" Tf")) {
      const qsizetype space = line.indexOf(' ');
      out.back().font = QString::fromLatin1(line.sliced(1, space - 1));
    } else if (line.endsWith("Tj")) {
      const qsizetype open = line.lastIndexOf('<');
      const qsizetype close = line.lastIndexOf('>');
      bool ok = false;
      const uint code = open >= 0 && close > open ? line.sliced(open + 1, close - open - 1).toUInt(&ok, 16) : 0;
      if (!ok) return {};
      out.back().codes.append(code);
    }
  }
  return out;
}

} // namespace

namespace {

QByteArray utf16Hex(const QString &text) {
  QByteArray out;
  for (QChar c : text) out += QByteArray::number(c.unicode(), 16).toUpper().rightJustified(4, '0');
  return out;
}

} // namespace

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
    const qsizetype n = std::min<qsizetype>(100, mapped.size() - from);
    cmap += QByteArray::number(n) + " beginbfchar\n";
    for (qsizetype k = from; k < from + n; ++k)
      cmap += '<' + QByteArray::number(mapped[k].first, 16).toUpper().rightJustified(4, '0') + "> <" +
              utf16Hex(mapped[k].second) + ">\n";
    cmap += "endbfchar\n";
  }
  cmap += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
  return cmap;
}

void CodeReadings::add(uint code, QStringView text) {
  if (code >= m_codes.size()) m_codes.resize(code + 1);
  Uses &uses = m_codes[code];
  if (uses.count == 0) uses.first = text.toString();
  if (text == uses.first) ++uses.count;
  else ++uses.others[text.toString()];
}

QMap<uint, QString> CodeReadings::texts() const {
  QMap<uint, QString> out;
  for (std::size_t code = 0; code < m_codes.size(); ++code) {
    const Uses &uses = m_codes[code];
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

QByteArray withDrawnText(const QByteArray &pdf, const DrawnText &drawn) {
  PdfObjects objects;
  if (!objects.read(pdf)) return pdf;
  const auto root = reference(objects.trailer(), "Root");
  if (!root) return pdf;
  const auto pages = reference(objects.object(*root), "Pages");
  if (!pages) return pdf;
  const auto kids = entries(objects.object(*pages), "Kids", "[", "]");
  if (std::size_t(kids.size()) != drawn.size()) return pdf;

  // Per font object, per code: the texts drawn with it and how often.
  QMap<int, CodeReadings> uses;
  for (std::size_t p = 0; p < drawn.size(); ++p) {
    const QByteArray page = objects.object(kids[qsizetype(p)].second);
    const auto contents = reference(page, "Contents");
    const auto resources = reference(page, "Resources");
    if (!contents || !resources) return pdf;
    QHash<QString, int> fonts;
    for (const auto &[name, number] : entries(objects.object(*resources), "Font", "<<", ">>")) fonts.insert(name, number);
    const auto content = objects.stream(*contents);
    if (!content) return pdf;
    const QList<TextObject> shown = textObjects(*content);
    const std::vector<GlyphTexts> &runs = drawn[p];
    if (std::size_t(shown.size()) != runs.size()) return pdf;
    for (std::size_t r = 0; r < runs.size(); ++r) {
      const TextObject &object = shown[qsizetype(r)];
      if (object.codes.size() != runs[r].size() || !fonts.contains(object.font)) return pdf;
      CodeReadings &codes = uses[fonts.value(object.font)];
      for (qsizetype k = 0; k < object.codes.size(); ++k) codes.add(object.codes[k], runs[r].at(k));
    }
  }

  QMap<int, QByteArray> replaced;
  for (auto font = uses.begin(); font != uses.end(); ++font) {
    const auto toUnicode = reference(objects.object(font.key()), "ToUnicode");
    if (!toUnicode) return pdf;
    const QByteArray cmap = toUnicodeCMap(font->texts());
    replaced.insert(*toUnicode, QByteArray::number(*toUnicode) + " 0 obj\n<< /Length " + QByteArray::number(cmap.size()) +
                                    " >>\nstream\n" + cmap + "\nendstream\nendobj\n");
  }
  return objects.rewritten(replaced);
}
