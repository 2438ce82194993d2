#include "pdf_writer.h"

#include "pdf_text_map.h"
#include "truetype_subset.h"

#include <QCryptographicHash>
#include <QMap>
#include <QPainterPath>
#include <QRawFont>

#include <cmath>
#include <memory>

namespace {

// Numbers to a thousandth of a point, which no reader or printer can tell from exact.
void appendNumber(QByteArray &out, qreal value) {
  qint64 n = std::llround(value * 1000);
  if (n < 0) {
    out += '-';
    n = -n;
  }
  char digits[24];
  int length = 0;
  qint64 whole = n / 1000;
  do {
    digits[length++] = char('0' + whole % 10);
    whole /= 10;
  } while (whole > 0);
  while (length > 0) out += digits[--length];
  int fraction = int(n % 1000);
  if (fraction == 0) return;
  out += '.';
  for (int scale = 100; fraction > 0; scale /= 10) {
    out += char('0' + fraction / scale);
    fraction %= scale;
  }
}

QByteArray numbers(std::initializer_list<qreal> values) {
  QByteArray out;
  for (qreal v : values) {
    if (!out.isEmpty()) out += ' ';
    appendNumber(out, v);
  }
  return out;
}

QByteArray colour(const QColor &c, const char *op) {
  return numbers({c.redF(), c.greenF(), c.blueF()}) + ' ' + op + '\n';
}

// A text string for the document information: UTF-16 with its byte order mark, in hex.
QByteArray textString(const QString &text) {
  QByteArray out = "<FEFF";
  for (QChar c : text) appendHex4(out, c.unicode());
  return out + '>';
}

QByteArray deflated(const QByteArray &data) {
  // qCompress puts the length in front, which a PDF's stream does not have.
  return qCompress(data).mid(4);
}

struct Font {
  std::optional<TrueTypeSubset> subset; // none: a font that may not be embedded, drawn as shapes
  QByteArray name;                      // the resource name, as in "/F1"
  CodeReadings readings;
};

class Writer {
public:
  explicit Writer(const DocumentLayout &layout) : m_layout(layout) {}

  QByteArray write(const QDateTime &created) {
    // 1 catalog, 2 page tree, 3 information, 4 the resources every page shares.
    m_objects.resize(4);
    QList<int> pages;
    // A document has at least one page, if a blank one.
    const std::vector<LayoutPage> blank(1);
    for (const LayoutPage &page : m_layout.pages.empty() ? blank : m_layout.pages) {
      QByteArray content;
      for (const PageItem &item : page.items) std::visit([&](const auto &i) { draw(i, content); }, item);
      const QByteArray packed = deflated(content);
      const int contents = add("<< /Length " + QByteArray::number(packed.size()) + " /Filter /FlateDecode >>\nstream\n" +
                               packed + "\nendstream");
      pages.append(add("<< /Type /Page /Parent 2 0 R /Resources 4 0 R /Contents " + QByteArray::number(contents) +
                       " 0 R /MediaBox [0 0 " + numbers({m_layout.pageSize.width(), m_layout.pageSize.height()}) + "] >>"));
    }

    QByteArray fonts;
    for (const auto &font : m_fonts)
      if (font->subset) fonts += font->name + ' ' + QByteArray::number(embed(*font)) + " 0 R ";
    QByteArray states;
    for (auto it = m_states.begin(); it != m_states.end(); ++it)
      states += it.value() + " << /ca " + numbers({it.key() / 255.0}) + " /CA " + numbers({it.key() / 255.0}) + " >> ";
    m_objects[3] = "<< /ProcSet [/PDF /Text] /Font << " + fonts + ">> /ExtGState << " + states + ">> >>";

    QByteArray kids;
    for (int page : pages) kids += QByteArray::number(page) + " 0 R ";
    m_objects[0] = "<< /Type /Catalog /Pages 2 0 R >>";
    m_objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(pages.size()) + " >>";
    const QByteArray date = "(D:" + created.toUTC().toString(QStringLiteral("yyyyMMddHHmmss")).toLatin1() + "Z)";
    m_objects[2] = "<< /Title " + textString(m_layout.title) + " /Creator " + textString(QStringLiteral("Torquell")) +
                   " /Producer " + textString(QStringLiteral("Torquell")) + " /CreationDate " + date + " >>";
    return file(date);
  }

private:
  const DocumentLayout &m_layout;
  std::vector<QByteArray> m_objects; // object k + 1
  std::vector<std::unique_ptr<Font>> m_fonts;
  QHash<QString, Font *> m_fontOf;
  std::vector<std::pair<QRawFont, Font *>> m_recent;
  QMap<int, QByteArray> m_states; // by alpha

  int add(QByteArray object) {
    m_objects.push_back(std::move(object));
    return int(m_objects.size());
  }

  qreal y(qreal top) const { return m_layout.pageSize.height() - top; }

  // Saves the graphics state and sets the colour of what follows, with its alpha when it is not
  // opaque.
  void paintWith(const QColor &c, const char *op, QByteArray &out) {
    out += "q\n";
    if (const int a = c.alpha(); a < 255) {
      auto it = m_states.find(a);
      if (it == m_states.end()) it = m_states.insert(a, "/GS" + QByteArray::number(a));
      out += *it + " gs\n";
    }
    out += colour(c, op);
  }

  Font *fontFor(const QRawFont &raw) {
    // Runs of one face at one size share a raw font; most runs are found here.
    for (const auto &[known, font] : m_recent)
      if (known == raw) return font;
    // A face is told by its names and its header (version, dates), so two versions of one family
    // installed side by side, whose glyph numbers differ, are two fonts.
    const QString key = raw.familyName() + QLatin1Char('\n') + raw.styleName() + QLatin1Char('\n') +
                        QString::number(raw.weight()) + QLatin1Char('\n') + QString::number(int(raw.style())) +
                        QLatin1Char('\n') + QString::fromLatin1(raw.fontTable("head").left(54).toHex());
    Font *out = m_fontOf.value(key);
    if (!out) {
      auto font = std::make_unique<Font>(
          Font{TrueTypeSubset::open(raw), "/F" + QByteArray::number(m_fonts.size() + 1), {}});
      out = font.get();
      m_fonts.push_back(std::move(font));
      m_fontOf.insert(key, out);
    }
    m_recent.emplace_back(raw, out);
    return out;
  }

  void draw(const TextRun &run, QByteArray &out) {
    const std::vector<PrintGlyphs> pieces = drawnGlyphs(run);
    if (pieces.empty()) return;
    paintWith(run.colour, "rg", out);
    bool stroked = false;
    for (const PrintGlyphs &piece : pieces) {
      const QRawFont raw = piece.run.rawFont();
      Font *font = fontFor(raw);
      const qreal size = raw.pixelSize();
      if (size <= 0) continue;
      const QList<quint32> indexes = piece.run.glyphIndexes();
      const QList<QPointF> positions = piece.run.positions();
      if (!font->subset) {
        // As Qt's writer does with such a font: its letters as filled shapes, which read back as
        // nothing.
        for (qsizetype k = 0; k < indexes.size() && k < positions.size(); ++k)
          fillShape(raw.pathForGlyph(indexes[k]).translated(run.box.topLeft() + positions[k]), out);
        continue;
      }
      out += "BT\n" + font->name + ' ';
      appendNumber(out, size);
      out += " Tf\n";
      // A face without its bold is drawn bold by outlining its letters as well as filling them.
      const bool outlined = run.font.bold() && !font->subset->isBold();
      if (outlined) {
        out += colour(run.colour, "RG");
        appendNumber(out, size / 30);
        out += " w 2 Tr\n";
      } else if (stroked) {
        out += "0 Tr\n";
      }
      stroked = outlined;
      bool open = false;
      qreal penX = 0, baseline = 0;
      for (qsizetype k = 0; k < indexes.size() && k < positions.size(); ++k) {
        const quint16 code = font->subset->add(indexes[k]);
        font->readings.add(code, k < piece.texts.size() ? piece.texts.at(k) : QStringView());
        const qreal x = run.box.left() + positions[k].x();
        const qreal glyphY = y(run.box.top() + positions[k].y());
        if (!open || std::abs(glyphY - baseline) > 0.0005) {
          if (open) out += "] TJ\n";
          out += "1 0 0 1 " + numbers({x, glyphY}) + " Tm [";
          open = true;
          baseline = glyphY;
        } else {
          // TJ moves the next glyph back by thousandths of the font size.
          const qreal shift = (penX - x) * 1000 / size;
          if (std::abs(shift) >= 0.0005) {
            appendNumber(out, shift);
            out += ' ';
          }
        }
        out += '<';
        appendHex4(out, code);
        out += "> ";
        penX = x + font->subset->advance(code) * size / 1000;
      }
      if (open) out += "] TJ\n";
      out += "ET\n";
    }
    out += "Q\n";
  }

  // A path in layout points (y down), filled by the non-zero rule in the colour set before.
  void fillShape(const QPainterPath &path, QByteArray &out) const {
    const int count = path.elementCount();
    for (int i = 0; i < count; ++i) {
      const QPainterPath::Element e = path.elementAt(i);
      if (e.type == QPainterPath::CurveToElement && i + 2 < count) {
        const QPainterPath::Element c2 = path.elementAt(i + 1), end = path.elementAt(i + 2);
        out += numbers({e.x, y(e.y), c2.x, y(c2.y), end.x, y(end.y)}) + " c\n";
        i += 2;
      } else {
        out += numbers({e.x, y(e.y)}) + (e.type == QPainterPath::MoveToElement ? " m\n" : " l\n");
      }
    }
    if (count > 0) out += "f\n";
  }

  void draw(const Rule &rule, QByteArray &out) {
    paintWith(rule.colour, "RG", out);
    out += numbers({rule.width}) + " w 0 J\n";
    out += numbers({rule.line.x1(), y(rule.line.y1())}) + " m " + numbers({rule.line.x2(), y(rule.line.y2())}) + " l S\nQ\n";
  }

  void draw(const FilledRect &fill, QByteArray &out) {
    paintWith(fill.colour, "rg", out);
    const QRectF &r = fill.rect;
    out += numbers({r.left(), y(r.bottom()), r.width(), r.height()}) + " re f\nQ\n";
  }

  void draw(const RoundedBox &box, QByteArray &out) {
    paintWith(box.border, "RG", out);
    out += numbers({box.borderWidth}) + " w\n";
    const QRectF &r = box.rect;
    const qreal rad = std::max<qreal>(0, std::min({box.radius, r.width() / 2, r.height() / 2}));
    const qreal k = rad * 0.5522847498; // a quarter circle as one Bézier curve
    const qreal l = r.left(), rt = r.right(), b = y(r.bottom()), t = y(r.top());
    out += numbers({l + rad, b}) + " m " + numbers({rt - rad, b}) + " l " +
           numbers({rt - rad + k, b, rt, b + rad - k, rt, b + rad}) + " c " + numbers({rt, t - rad}) + " l " +
           numbers({rt, t - rad + k, rt - rad + k, t, rt - rad, t}) + " c " + numbers({l + rad, t}) + " l " +
           numbers({l + rad - k, t, l, t - rad + k, l, t - rad}) + " c " + numbers({l, b + rad}) + " l " +
           numbers({l, b + rad - k, l + rad - k, b, l + rad, b}) + " c h S\nQ\n";
  }

  // The font dictionary, with its descendant, descriptor, program and character map behind it.
  int embed(const Font &font) {
    const TrueTypeSubset &s = *font.subset;
    // A composite glyph naming a part the font lacks leaves no program: the font is then named
    // without one, and a reader draws the text in a font of its own.
    const TrueTypeSubset::Program made = s.program();
    const QByteArray &program = made.font;
    // The subset tag names which glyphs it holds, so two different subsets never share a name.
    const QByteArray digest = QCryptographicHash::hash(program, QCryptographicHash::Sha1);
    QByteArray tag;
    for (int i = 0; i < 6; ++i) tag += char('A' + uchar(digest[i]) % 26);
    const QByteArray name = tag + '+' + s.postScriptName().toLatin1();

    int file = 0;
    if (!program.isEmpty()) {
      const QByteArray packed = deflated(program);
      file = add("<< /Length " + QByteArray::number(packed.size()) + " /Length1 " + QByteArray::number(program.size()) +
                 " /Filter /FlateDecode >>\nstream\n" + packed + "\nendstream");
    }
    const QRectF &box = made.box;
    const int descriptor = add("<< /Type /FontDescriptor /FontName /" + name + " /Flags 4 /FontBBox [" +
                               numbers({box.left(), box.top(), box.right(), box.bottom()}) + "] /ItalicAngle 0 /Ascent " +
                               numbers({s.ascent()}) + " /Descent " + numbers({s.descent()}) + " /CapHeight " +
                               numbers({s.capHeight()}) + " /StemV 80" +
                               (file ? " /FontFile2 " + QByteArray::number(file) + " 0 R" : QByteArray()) + " >>");
    QByteArray widths = "[0 [";
    for (qsizetype g = 0; g < s.size(); ++g) {
      appendNumber(widths, s.advance(quint16(g)));
      widths += ' ';
    }
    widths += "]]";
    const int cid = add("<< /Type /Font /Subtype /CIDFontType2 /BaseFont /" + name +
                        " /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> /FontDescriptor " +
                        QByteArray::number(descriptor) + " 0 R /CIDToGIDMap /Identity /W " + widths + " >>");
    const QByteArray cmap = toUnicodeCMap(font.readings.texts());
    const int toUnicode = add("<< /Length " + QByteArray::number(cmap.size()) + " >>\nstream\n" + cmap + "\nendstream");
    return add("<< /Type /Font /Subtype /Type0 /BaseFont /" + name + " /Encoding /Identity-H /DescendantFonts [" +
               QByteArray::number(cid) + " 0 R] /ToUnicode " + QByteArray::number(toUnicode) + " 0 R >>");
  }

  QByteArray file(const QByteArray &date) const {
    QByteArray out = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
    std::vector<qsizetype> offsets;
    offsets.reserve(m_objects.size());
    for (std::size_t k = 0; k < m_objects.size(); ++k) {
      offsets.push_back(out.size());
      out += QByteArray::number(qulonglong(k + 1)) + " 0 obj\n" + m_objects[k] + "\nendobj\n";
    }
    const qsizetype table = out.size();
    out += "xref\n0 " + QByteArray::number(qulonglong(m_objects.size() + 1)) + "\n0000000000 65535 f \n";
    for (qsizetype offset : offsets) out += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    const QByteArray id =
        QCryptographicHash::hash(date + m_layout.title.toUtf8() + QByteArray::number(table), QCryptographicHash::Md5).toHex();
    out += "trailer\n<< /Size " + QByteArray::number(qulonglong(m_objects.size() + 1)) +
           " /Root 1 0 R /Info 3 0 R /ID [<" + id + "> <" + id + ">] >>\nstartxref\n" + QByteArray::number(table) +
           "\n%%EOF\n";
    return out;
  }
};

} // namespace

QByteArray writePdf(const DocumentLayout &layout, const QDateTime &created) {
  return Writer(layout).write(created);
}
