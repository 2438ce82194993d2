/*
 * Cuts a font down to the glyphs asked for and writes them out as a new TrueType file. open()
 * reads and checks the tables and settles one of two paths: glyph data copied from the font, or
 * outlines converted through Qt, which an empty m_glyf marks from then on. add() hands out subset
 * numbers and records advances, and program() builds the file from them. The byte helpers leave
 * bounds to their callers, so later reads rest on the sizes that open() has tested.
 */
#include "truetype_subset.h"

#include <QPainterPath>
#include <QRawFont>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace {

// Font tables are big-endian. The uchar casts keep a byte above 0x7F from being sign-extended into
// the high half.
quint16 u16(const QByteArray &data, qsizetype at) {
  return quint16((uchar(data[at]) << 8) | uchar(data[at + 1]));
}

qint16 s16(const QByteArray &data, qsizetype at) { return qint16(u16(data, at)); }

quint32 u32(const QByteArray &data, qsizetype at) { return (quint32(u16(data, at)) << 16) | u16(data, at + 2); }

void put16(QByteArray &data, qsizetype at, quint16 value) {
  data[at] = char(value >> 8);
  data[at + 1] = char(value);
}

void put32(QByteArray &data, qsizetype at, quint32 value) {
  put16(data, at, quint16(value >> 16));
  put16(data, at + 2, quint16(value));
}

void append16(QByteArray &out, quint16 value) {
  out.append(char(value >> 8));
  out.append(char(value));
}

void append32(QByteArray &out, quint32 value) {
  append16(out, quint16(value >> 16));
  append16(out, quint16(value));
}

// Sums big-endian 32-bit words, wrapping on overflow. Leftover bytes count as if padded with
// zeros, which matches the padding program() writes between tables: in a table of 5 bytes the last
// one is shifted up by 24.
quint32 checksum(const QByteArray &table) {
  quint32 sum = 0;
  const qsizetype whole = table.size() & ~qsizetype(3);
  for (qsizetype at = 0; at < whole; at += 4) sum += u32(table, at);
  quint32 last = 0;
  for (qsizetype at = whole; at < table.size(); ++at) last |= quint32(uchar(table[at])) << (8 * (3 - (at - whole)));
  return sum + last;
}

// The PostScript name (name 6), from the Windows Unicode record or else the Macintosh one, kept to
// the characters a PDF name and a PostScript name both take as they are.
QString postScriptNameOf(const QByteArray &name) {
  if (name.size() < 6) return {};
  const int count = u16(name, 2);
  const int strings = u16(name, 4);
  QString windows, mac;
  for (int i = 0; i < count; ++i) {
    const qsizetype record = 6 + qsizetype(i) * 12;
    if (record + 12 > name.size()) break;
    if (u16(name, record + 6) != 6) continue;
    const int platform = u16(name, record);
    const qsizetype length = u16(name, record + 8);
    // The record's offset counts from the string storage, not from the table's start. A record
    // pointing past the end is skipped, so a later one can still supply the name.
    const qsizetype at = qsizetype(strings) + u16(name, record + 10);
    if (at + length > name.size()) continue;
    if (platform == 3 && windows.isEmpty()) {
      for (qsizetype k = 0; k + 1 < length; k += 2) windows += QChar(u16(name, at + k));
    } else if (platform == 1 && mac.isEmpty()) {
      mac = QString::fromLatin1(name.constData() + at, length);
    }
  }
  QString out;
  for (QChar c : windows.isEmpty() ? mac : windows)
    if (c.unicode() > 32 && c.unicode() < 127 && !QStringLiteral("[](){}<>/%#").contains(c)) out += c;
  // Only ASCII is left by now, so 63 characters are also 63 bytes.
  return out.left(63);
}

// The glyph numbers of a composite glyph's parts, each with where it is written.
bool components(const QByteArray &glyph, QList<std::pair<qsizetype, quint16>> *parts) {
  // A negative contour count marks a composite glyph; simple and empty ones have no parts and
  // succeed. The offsets reported let program() overwrite each glyph number in place.
  if (glyph.size() < 10 || s16(glyph, 0) >= 0) return true;
  qsizetype at = 10;
  for (;;) {
    if (at + 4 > glyph.size()) return false;
    const quint16 flags = u16(glyph, at);
    parts->append({at + 2, u16(glyph, at + 2)});
    // A record is flags and glyph number, then two offsets as words or bytes, then an optional
    // scale. Flags 0x0021 make it 8 bytes long, with another record behind it.
    at += 4 + ((flags & 0x0001) ? 4 : 2);
    if (flags & 0x0008) at += 2;
    else if (flags & 0x0040) at += 4;
    else if (flags & 0x0080) at += 8;
    // The check at the top of the loop covers only a record's first four bytes; this one covers
    // the rest of the last record.
    if (!(flags & 0x0020)) return at <= glyph.size();
  }
}


// A glyph's outline as a TrueType simple glyph: lines as they are, each cubic curve as quadratic
// ones that stay within half a unit of it. Coordinates are font units, y up.
QByteArray trueTypeGlyph(const QPainterPath &path, int *points, int *contourCount) {
  struct Point {
    qint16 x, y;
    bool on;
  };
  // Rounds to whole font units and turns Qt's downward y upward.
  const auto at = [](QPointF p, bool on) {
    return Point{qint16(std::clamp(std::round(p.x()), -32768.0, 32767.0)),
                 qint16(std::clamp(std::round(-p.y()), -32768.0, 32767.0)), on};
  };
  std::vector<std::vector<Point>> contours;
  QPointF current;
  const int count = path.elementCount();
  for (int i = 0; i < count; ++i) {
    const QPainterPath::Element e = path.elementAt(i);
    if (e.type == QPainterPath::MoveToElement || contours.empty()) contours.emplace_back();
    if (e.type == QPainterPath::MoveToElement || e.type == QPainterPath::LineToElement) {
      contours.back().push_back(at(e, true));
      current = e;
      continue;
    }
    // A cubic takes three path elements, the curve element and two data elements. Anything else
    // gives an empty result, which program() stores as a glyph without outline.
    if (e.type != QPainterPath::CurveToElement || i + 2 >= count) return {};
    const QPointF p0 = current, p1 = e, p2 = path.elementAt(i + 1), p3 = path.elementAt(i + 2);
    i += 2;
    // The error is that of replacing the whole cubic by one quadratic. Cutting it into n pieces
    // divides the error by n cubed, hence the cube root: an error of 10 gives cbrt(20) = 2.7, so 3
    // pieces with about 0.37 each. A straight curve has error 0 and still needs one piece.
    const QPointF spread = p3 - 3 * p2 + 3 * p1 - p0;
    const qreal error = std::sqrt(3.0) / 36 * std::hypot(spread.x(), spread.y());
    const int pieces = std::clamp(int(std::ceil(std::cbrt(error / 0.5))), 1, 32);
    const auto point = [&](qreal t) {
      const qreal u = 1 - t;
      return u * u * u * p0 + 3 * u * u * t * p1 + 3 * u * t * t * p2 + t * t * t * p3;
    };
    const auto slope = [&](qreal t) {
      const qreal u = 1 - t;
      return 3 * u * u * (p1 - p0) + 6 * u * t * (p2 - p1) + 3 * t * t * (p3 - p2);
    };
    for (int k = 0; k < pieces; ++k) {
      const qreal t0 = qreal(k) / pieces, t1 = qreal(k + 1) / pieces, h = (t1 - t0) / 3;
      // a, b, c and d are the control points of this piece as a cubic of its own; h, a third of
      // its parameter length, turns a slope into the distance to the neighbouring control point.
      const QPointF a = point(t0), d = point(t1), b = a + h * slope(t0), c = d - h * slope(t1);
      // The one control point of the matching quadratic: with a and d at 0 and b and c at 4 it is
      // 24 / 4 = 6.
      contours.back().push_back(at((3 * (b + c) - a - d) / 4, false));
      contours.back().push_back(at(d, true));
    }
    current = p3;
  }

  QByteArray flags, xs, ys, ends;
  qint16 minX = 32767, minY = 32767, maxX = -32768, maxY = -32768;
  qint16 lastX = 0, lastY = 0;
  int total = 0, kept = 0;
  for (std::vector<Point> &contour : contours) {
    // The closing line back to the start is implied in TrueType, and a point repeated adds nothing.
    std::vector<Point> unique;
    for (const Point &p : contour)
      if (unique.empty() || p.x != unique.back().x || p.y != unique.back().y || p.on != unique.back().on) unique.push_back(p);
    while (unique.size() > 1 && unique.back().on && unique.back().x == unique.front().x && unique.back().y == unique.front().y)
      unique.pop_back();
    if (unique.size() < 2) continue;
    for (const Point &p : unique) {
      // Only the on-curve bit is set, so a reader expects one flag per point and a two-byte
      // difference for each coordinate.
      flags.append(char(p.on ? 1 : 0));
      // Differences run on from one contour to the next, so lastX and lastY must not be reset
      // between contours.
      append16(xs, quint16(qint16(p.x - lastX)));
      append16(ys, quint16(qint16(p.y - lastY)));
      lastX = p.x;
      lastY = p.y;
      minX = std::min(minX, p.x);
      minY = std::min(minY, p.y);
      maxX = std::max(maxX, p.x);
      maxY = std::max(maxY, p.y);
    }
    total += int(unique.size());
    if (total > 0xFFFF) return {};
    // The index of the contour's last point, counted through the whole glyph: contours of 4 and 3
    // points give 3 and 6.
    append16(ends, quint16(total - 1));
    ++kept;
  }
  *points = total;
  *contourCount = kept;
  if (kept == 0) return {};
  QByteArray out;
  append16(out, quint16(kept));
  for (qint16 v : {minX, minY, maxX, maxY}) append16(out, quint16(v));
  out += ends;
  append16(out, 0); // no instructions
  out += flags + xs + ys;
  return out;
}

} // namespace

std::optional<TrueTypeSubset> TrueTypeSubset::open(const QRawFont &font) {
  if (!font.isValid()) return std::nullopt;
  TrueTypeSubset s;
  s.m_os2 = font.fontTable("OS/2");
  if (s.m_os2.size() >= 10) {
    // Restricted licence, or bitmaps only: such a font is not to be embedded.
    const quint16 fsType = u16(s.m_os2, 8);
    // Only the value 0x0002 by itself refuses; 0x0006 passes.
    if (fsType == 0x0002 || (fsType & 0x0200)) return std::nullopt;
  }
  s.m_glyf = font.fontTable("glyf");
  s.m_loca = font.fontTable("loca");
  s.m_head = font.fontTable("head");
  s.m_hhea = font.fontTable("hhea");
  s.m_maxp = font.fontTable("maxp");
  s.m_hmtx = font.fontTable("hmtx");
  // The minimum sizes cover the furthest fixed offsets read or written later, such as the two
  // bytes at 52 in head and at 34 in hhea.
  const bool trueType = !s.m_glyf.isEmpty() && !s.m_loca.isEmpty() && s.m_head.size() >= 54 && s.m_hhea.size() >= 36 &&
                        s.m_maxp.size() >= 6;
  if (trueType) {
    s.m_numGlyphs = u16(s.m_maxp, 4);
    s.m_longMetrics = u16(s.m_hhea, 34);
    s.m_longLoca = s16(s.m_head, 50) == 1;
    s.m_unitsPerEm = u16(s.m_head, 18);
    if (s.m_numGlyphs == 0 || s.m_longMetrics == 0 || s.m_longMetrics > s.m_numGlyphs || s.m_unitsPerEm < 16)
      return std::nullopt;
    // Long entries hold advance and bearing, the remaining glyphs a bearing only: 100 glyphs with
    // 3 long entries need 12 + 194 = 206 bytes.
    if (s.m_hmtx.size() < qsizetype(s.m_longMetrics) * 4 + qsizetype(s.m_numGlyphs - s.m_longMetrics) * 2)
      return std::nullopt;
    // There is one entry more than there are glyphs, because a glyph ends where the next one
    // starts.
    if (s.m_loca.size() < qsizetype(s.m_numGlyphs + 1) * (s.m_longLoca ? 4 : 2)) return std::nullopt;
    quint32 previous = 0;
    for (int g = 0; g <= s.m_numGlyphs; ++g) {
      const quint32 offset = s.glyphOffset(quint32(g));
      // Ascending offsets inside glyf keep the unsigned subtraction in program() from wrapping.
      if (offset < previous || offset > quint32(s.m_glyf.size())) return std::nullopt;
      previous = offset;
    }
    s.m_cvt = font.fontTable("cvt ");
    s.m_fpgm = font.fontTable("fpgm");
    s.m_prep = font.fontTable("prep");
  } else {
    // CFF, Type 1 and any other outlines: read from the font glyph by glyph, at one unit per pixel,
    // with the tables around them made anew.
    s.m_glyf.clear();
    // Emptying m_glyf is what switches converted() on, also for a font that has glyf but lacks
    // another table.
    s.m_loca.clear();
    s.m_head.clear();
    s.m_hhea.clear();
    s.m_hmtx.clear();
    s.m_unitsPerEm = font.unitsPerEm() >= 16 && font.unitsPerEm() <= 16384 ? int(font.unitsPerEm()) : 1000;
    // Without a usable maxp the glyph count is unknown, so the largest two-byte count stands in
    // and add() accepts any number below it.
    s.m_numGlyphs = s.m_maxp.size() >= 6 && u16(s.m_maxp, 4) > 0 ? u16(s.m_maxp, 4) : 0xFFFF;
    s.m_outlines = font;
    // With the pixel size equal to the units per em, paths and advances come out in font units.
    s.m_outlines.setPixelSize(s.m_unitsPerEm);
    if (!s.m_outlines.isValid()) return std::nullopt;
  }

  // Qt's metrics are in pixels at the font's current size: an ascent of 18 at size 20 becomes 900.
  const qreal pixels = font.pixelSize() > 0 ? font.pixelSize() : 1;
  s.m_ascent = font.ascent() / pixels * 1000;
  s.m_descent = -font.descent() / pixels * 1000;
  // Fonts that leave the cap height at 0 get the ascent, as Qt's writer gave every font.
  const int cap = s.m_os2.size() >= 90 && u16(s.m_os2, 0) >= 2 ? s16(s.m_os2, 88) : 0;
  s.m_capHeight = cap > 0 ? cap * 1000.0 / s.m_unitsPerEm : s.m_ascent;
  s.m_postScriptName = postScriptNameOf(font.fontTable("name"));
  if (s.m_postScriptName.isEmpty()) {
    for (QChar c : font.familyName() + QLatin1Char('-') + font.styleName())
      if ((c.isLetterOrNumber() || c == QLatin1Char('-')) && c.unicode() < 127) s.m_postScriptName += c;
    if (s.m_postScriptName.isEmpty()) s.m_postScriptName = QStringLiteral("Font");
  }
  // Glyph 0 goes in first so that it gets subset number 0, the number add() returns for unknown
  // glyphs. It has to wait until here because add() needs the glyph count and the metrics.
  s.add(0);
  return s;
}

// The short form stores half the offset, so an entry of 300 means byte 600. The glyph may equal
// m_numGlyphs, which gives the end of the last glyph.
quint32 TrueTypeSubset::glyphOffset(quint32 glyph) const {
  return m_longLoca ? u32(m_loca, qsizetype(glyph) * 4) : quint32(u16(m_loca, qsizetype(glyph) * 2)) * 2;
}

quint16 TrueTypeSubset::advanceUnits(quint32 glyph) const {
  if (converted()) {
    const qreal x = m_outlines.advancesForGlyphIndexes(QList<quint32>{glyph}, QRawFont::UseDesignMetrics).value(0).x();
    return quint16(std::clamp(std::round(x), 0.0, 65535.0));
  }
  // Glyphs past the long entries share the last advance: with 3 entries, glyph 50 reads entry 2.
  const int metric = std::min<int>(int(glyph), m_longMetrics - 1);
  return u16(m_hmtx, qsizetype(metric) * 4);
}

quint16 TrueTypeSubset::add(quint32 glyph) {
  if (glyph >= quint32(m_numGlyphs)) return 0;
  const auto it = m_number.constFind(glyph);
  if (it != m_number.cend()) return *it;
  // 65,535 glyphs at most: a font that has more cannot name them in two bytes either.
  const quint16 number = quint16(m_glyphs.size());
  // The two lists and the hash must grow together, as a subset number is the index into both
  // lists.
  m_glyphs.append(glyph);
  m_advances.append(advanceUnits(glyph));
  m_number.insert(glyph, number);
  return number;
}

qreal TrueTypeSubset::advance(quint16 subsetGlyph) const {
  if (subsetGlyph >= m_advances.size()) return 0;
  return m_advances[subsetGlyph] * 1000.0 / m_unitsPerEm;
}

bool TrueTypeSubset::isBold() const { return m_os2.size() >= 6 && u16(m_os2, 4) >= 600; }

// Works on copies of the lists, so parts found here take no numbers from add(), and it can be
// called again after more glyphs are added.
TrueTypeSubset::Program TrueTypeSubset::program() const {
  QList<quint32> glyphs = m_glyphs;
  QHash<quint32, quint16> number = m_number;
  int maxPoints = 0, maxContours = 0;
  quint16 widest = 0;
  int box[4] = {32767, 32767, -32768, -32768};

  QByteArray glyf, loca, hmtx;
  // The list grows while it is walked, so parts that are composites themselves are resolved too.
  // The loop ends because the hash lets each glyph in only once.
  for (qsizetype i = 0; i < glyphs.size(); ++i) {
    const quint32 g = glyphs[i];
    QByteArray data;
    if (converted()) {
      int points = 0, contours = 0;
      data = trueTypeGlyph(m_outlines.pathForGlyph(g), &points, &contours);
      maxPoints = std::max(maxPoints, points);
      maxContours = std::max(maxContours, contours);
    } else {
      const quint32 from = glyphOffset(g);
      data = m_glyf.mid(from, glyphOffset(g + 1) - from);
    }
    QList<std::pair<qsizetype, quint16>> parts;
    if (!components(data, &parts)) return {};
    for (const auto &[at, part] : parts) {
      if (part >= m_numGlyphs) return {};
      auto it = number.constFind(part);
      if (it == number.cend()) {
        if (glyphs.size() >= 0xFFFF) return {};
        it = number.insert(part, quint16(glyphs.size()));
        glyphs.append(part);
      }
      // data is this glyph's own copy, so m_glyf keeps the font's numbering for the next call.
      put16(data, at, *it);
    }
    append32(loca, quint32(glyf.size()));
    glyf += data;
    while (glyf.size() % 4) glyf.append('\0');
    if (converted()) {
      // Its left side bearing is where the outline starts, as TrueType rasterisers expect.
      const quint16 width = m_advances[i];
      // The index stays within m_advances: converted glyphs are simple, so no parts lengthen the
      // list on this path.
      append16(hmtx, width);
      append16(hmtx, data.size() >= 10 ? u16(data, 2) : 0);
      widest = std::max(widest, width);
      if (data.size() >= 10)
        for (int k = 0; k < 4; ++k)
          box[k] = k < 2 ? std::min<int>(box[k], s16(data, 2 + 2 * k)) : std::max<int>(box[k], s16(data, 2 + 2 * k));
    } else {
      const int metric = std::min<int>(int(g), m_longMetrics - 1);
      append16(hmtx, u16(m_hmtx, qsizetype(metric) * 4));
      // Metrics are looked up by the font's glyph number, not the subset's. With 3 long entries,
      // glyph 5 has its bearing at 12 + 2 * 2 = 16.
      const qsizetype bearing =
          int(g) < m_longMetrics ? qsizetype(g) * 4 + 2 : qsizetype(m_longMetrics) * 4 + qsizetype(int(g) - m_longMetrics) * 2;
      append16(hmtx, u16(m_hmtx, bearing));
    }
  }
  append32(loca, quint32(glyf.size()));

  QByteArray head = m_head.left(54), hhea = m_hhea.left(36), maxp = m_maxp;
  if (converted()) {
    // The box is still inside out when no glyph had an outline.
    if (box[0] > box[2]) std::fill(box, box + 4, 0);
    head = QByteArray(54, '\0');
    put32(head, 0, 0x00010000);
    put32(head, 4, 0x00010000);
    put32(head, 12, 0x5F0F3CF5);
    put16(head, 16, 0x000B); // baseline and left side bearing at 0, whole-pixel scaling
    put16(head, 18, quint16(m_unitsPerEm));
    for (int k = 0; k < 4; ++k) put16(head, 36 + 2 * k, quint16(qint16(box[k])));
    put16(head, 46, 8);
    put16(head, 48, 2);
    hhea = QByteArray(36, '\0');
    put32(hhea, 0, 0x00010000);
    put16(hhea, 4, quint16(qint16(std::lround(m_ascent * m_unitsPerEm / 1000))));
    put16(hhea, 6, quint16(qint16(std::lround(m_descent * m_unitsPerEm / 1000))));
    put16(hhea, 10, widest);
    put16(hhea, 18, 1); // upright caret
    // TrueType outlines want the long maxp; CFF fonts carry the short one of version 0.5.
    maxp = QByteArray(32, '\0');
    put32(maxp, 0, 0x00010000);
    put16(maxp, 6, quint16(std::min(maxPoints, 0xFFFF)));
    put16(maxp, 8, quint16(std::min(maxContours, 0xFFFF)));
    put16(maxp, 14, 1); // maxZones
  }
  // The whole-file sum is taken with this field at 0, as is head's own checksum; the real value
  // goes in last.
  put32(head, 8, 0);
  // The loca built above has four-byte offsets, whatever form the source font used.
  put16(head, 50, 1);
  put16(head, 52, 0);
  // Every glyph was given a full advance and bearing pair above, so the number of long entries is
  // the glyph count.
  put16(hhea, 34, quint16(glyphs.size()));
  put16(maxp, 4, quint16(glyphs.size()));

  // Codes reach glyphs through the PDF's own map; a token character map and names table keep
  // strict readers content.
  QByteArray cmap;
  append16(cmap, 0);
  append16(cmap, 1);
  append16(cmap, 3);
  append16(cmap, 1);
  append32(cmap, 12);
  // Twelve two-byte values make up the stated length of 24. The single segment covers just 0xFFFF,
  // and adding 1 wraps it to glyph 0.
  for (quint16 v : {4, 24, 0, 2, 2, 0, 0, 0xFFFF, 0, 0xFFFF, 1, 0}) append16(cmap, v);
  QByteArray post;
  append32(post, 0x00030000);
  post.append(28, '\0');

  struct Table {
    std::array<char, 4> tag;
    const QByteArray *data;
  };
  std::vector<Table> tables = {{{'c', 'm', 'a', 'p'}, &cmap}, {{'g', 'l', 'y', 'f'}, &glyf}, {{'h', 'e', 'a', 'd'}, &head},
                               {{'h', 'h', 'e', 'a'}, &hhea}, {{'h', 'm', 't', 'x'}, &hmtx}, {{'l', 'o', 'c', 'a'}, &loca},
                               {{'m', 'a', 'x', 'p'}, &maxp}, {{'p', 'o', 's', 't'}, &post}};
  if (!m_os2.isEmpty()) tables.push_back({{'O', 'S', '/', '2'}, &m_os2});
  if (!m_cvt.isEmpty()) tables.push_back({{'c', 'v', 't', ' '}, &m_cvt});
  if (!m_fpgm.isEmpty()) tables.push_back({{'f', 'p', 'g', 'm'}, &m_fpgm});
  if (!m_prep.isEmpty()) tables.push_back({{'p', 'r', 'e', 'p'}, &m_prep});
  // The table directory must ascend by tag in byte order, which puts OS/2 before cmap.
  std::sort(tables.begin(), tables.end(), [](const Table &a, const Table &b) { return a.tag < b.tag; });

  const quint16 count = quint16(tables.size());
  // Search fields of the header, from the largest power of two within the count: 9 tables give 8
  // and 3, written as 128, 3 and 16.
  quint16 power = 1, log2 = 0;
  while (power * 2 <= count) {
    power *= 2;
    ++log2;
  }
  QByteArray out;
  append32(out, 0x00010000);
  append16(out, count);
  append16(out, quint16(power * 16));
  append16(out, log2);
  append16(out, quint16(count * 16 - power * 16));
  quint32 offset = 12 + 16 * quint32(count);
  for (const Table &t : tables) {
    out.append(t.tag.data(), 4);
    append32(out, checksum(*t.data));
    append32(out, offset);
    append32(out, quint32(t.data->size()));
    // Rounds up to four bytes exactly as the padding below does, or the directory would point
    // beside the tables: 57 bytes take up 60.
    offset += (quint32(t.data->size()) + 3) & ~3u;
  }
  qsizetype headAt = 0;
  for (const Table &t : tables) {
    if (t.data == &head) headAt = out.size();
    out += *t.data;
    while (out.size() % 4) out.append('\0');
  }
  put32(out, headAt + 8, 0xB1B0AFBA - checksum(out));
  const qreal scale = 1000.0 / m_unitsPerEm;
  // A copied font keeps the box from its source head table, a converted one has the box gathered
  // above. With y up, the rectangle's top() is the lowest y.
  return {out, QRectF(QPointF(s16(head, 36), s16(head, 38)) * scale, QPointF(s16(head, 40), s16(head, 42)) * scale)};
}
