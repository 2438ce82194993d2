/*
 * Supplies the layout options and font of printed text, and pairs each glyph of a laid-out line
 * with the letters it stands for. printGlyphs reads only the layout's first line. Plain text takes
 * a short path; otherwise it collects the line's glyphs, asks the line which of them each code
 * point produced, joins characters that share a glyph into clusters, deals each cluster's letters
 * out to its glyphs, and rebuilds the runs from left to right.
 */
#include "print_text.h"

#include <QRawFont>

#include <algorithm>
#include <numeric>

GlyphTexts::GlyphTexts(const QStringList &texts) {
  for (const QString &text : texts) append(text);
}

// Needs 0 <= k < size(). The view points into letters, so it must not outlive this object or a
// later append. Texts "ab", "" and "c" are kept as "abc" with ends 2, 2, 3, so at(1) runs from 2
// to 2 and is empty.
QStringView GlyphTexts::at(qsizetype k) const {
  const int from = k > 0 ? ends[k - 1] : 0;
  return QStringView(letters).sliced(from, ends[k] - from);
}

void GlyphTexts::append(QStringView text) {
  letters += text;
  ends.append(int(letters.size()));
}

QStringList GlyphTexts::list() const {
  QStringList out;
  for (qsizetype k = 0; k < size(); ++k) out << at(k).toString();
  return out;
}

QTextOption printTextOption(QTextOption::WrapMode wrap) {
  QTextOption option;
  option.setUseDesignMetrics(true);
  option.setTextDirection(Qt::LeftToRight);
  option.setWrapMode(wrap);
  return option;
}

QFont printFont(const QStringList &families, int pixelSize, bool bold) {
  QFont font;
  font.setFamilies(families);
  font.setPixelSize(pixelSize);
  font.setBold(bold);
  font.setHintingPreference(QFont::PreferNoHinting);
  font.setLetterSpacing(QFont::PercentageSpacing, 100);
  return font;
}

namespace {

// Sets length to the QChars the code point takes: 2 for a surrogate pair, otherwise 1. A surrogate
// without its partner comes back as its own value, so a caller stepping by length still moves on.
char32_t codePointAt(const QString &text, qsizetype i, qsizetype *length) {
  const QChar c = text.at(i);
  if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
    *length = 2;
    return QChar::surrogateToUcs4(c, text.at(i + 1));
  }
  *length = 1;
  return c.unicode();
}

// Characters that only steer the layout and draw nothing. The soft hyphen is not one: it shows as
// a hyphen where a line breaks at it.
bool drawsNothing(char32_t c) { return QChar::category(c) == QChar::Other_Format && c != 0x00AD; }

struct Glyph {
  int run = 0;
  quint32 index = 0;
  QPointF position;
  qreal advance = 0;
  QString text;
  bool dropped = false;
};

// Clusters are joined through the glyphs their characters share.
int root(std::vector<int> &parent, int i) {
  while (parent[std::size_t(i)] != i) i = parent[std::size_t(i)] = parent[std::size_t(parent[std::size_t(i)])];
  return i;
}

// Plain Latin drawn one glyph per character in one font needs no look-ups per character.
bool oneGlyphPerCharacter(const QString &text, const QList<QGlyphRun> &runs) {
  if (runs.size() != 1 || runs.front().glyphIndexes().size() != text.size() || runs.front().isRightToLeft())
    return false;
  // Combining marks start at 0x0300 and may share a glyph with their letter, and a formatting
  // character's glyph has to be dropped, so either one sends the text down the long path.
  return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x0300 && !drawsNothing(c.unicode()); });
}

} // namespace

std::vector<PrintGlyphs> printGlyphs(const QTextLayout &layout) {
  const QString text = layout.text();
  const QTextLine line = layout.lineAt(0);
  const QList<QGlyphRun> runs = line.isValid() ? line.glyphRuns() : QList<QGlyphRun>();
  std::vector<PrintGlyphs> out;
  if (oneGlyphPerCharacter(text, runs)) {
    PrintGlyphs glyphs{runs.front(), {}};
    glyphs.texts.letters = text;
    glyphs.texts.ends.reserve(text.size());
    for (int k = 1; k <= text.size(); ++k) glyphs.texts.ends.append(k);
    out.push_back(std::move(glyphs));
    return out;
  }

  std::vector<Glyph> glyphs;
  for (int r = 0; r < runs.size(); ++r) {
    const QList<quint32> indexes = runs[r].glyphIndexes();
    const QList<QPointF> positions = runs[r].positions();
    const QList<QPointF> advances = runs[r].rawFont().advancesForGlyphIndexes(indexes, QRawFont::UseDesignMetrics);
    for (qsizetype k = 0; k < indexes.size(); ++k)
      glyphs.push_back({r, indexes[k], positions[k], advances.value(k).x(), QString(), false});
  }
  // Asking the line for a range gives separate runs with no index into the whole line, so a glyph
  // is recognised by its index, exact position and font. The result is -1 when none matches, and
  // the caller skips that glyph.
  const auto find = [&](const QGlyphRun &run, quint32 index, QPointF position) {
    for (std::size_t g = 0; g < glyphs.size(); ++g)
      if (glyphs[g].index == index && glyphs[g].position == position && runs[glyphs[g].run].rawFont() == run.rawFont())
        return int(g);
    return -1;
  };

  // The characters (code points) each glyph was shaped from; characters sharing a glyph form one
  // cluster, as a letter and its marks do.
  std::vector<qsizetype> starts;
  for (qsizetype i = 0, n = 0; i < text.size(); i += n) {
    codePointAt(text, i, &n);
    starts.push_back(i);
  }
  const int count = int(starts.size());
  std::vector<int> parent(static_cast<std::size_t>(count));
  std::iota(parent.begin(), parent.end(), 0);
  std::vector<std::vector<int>> glyphChars(glyphs.size());
  for (int c = 0; c < count; ++c) {
    const qsizetype from = starts[std::size_t(c)];
    const qsizetype to = c + 1 < count ? starts[std::size_t(c + 1)] : text.size();
    for (const QGlyphRun &run : line.glyphRuns(int(from), int(to - from))) {
      const QList<quint32> indexes = run.glyphIndexes();
      const QList<QPointF> positions = run.positions();
      for (qsizetype k = 0; k < indexes.size(); ++k) {
        const int g = find(run, indexes[k], positions[k]);
        if (g < 0) continue;
        auto &chars = glyphChars[std::size_t(g)];
        // The glyph was already claimed by an earlier character, so the two clusters become one.
        // Linking the roots, not the characters themselves, brings along everything already joined
        // to either.
        if (!chars.empty()) parent[std::size_t(root(parent, c))] = root(parent, chars.front());
        chars.push_back(c);
      }
    }
  }
  std::vector<std::vector<int>> clusterChars(static_cast<std::size_t>(count));
  std::vector<std::vector<Glyph *>> clusterGlyphs(static_cast<std::size_t>(count));
  // Going up in c keeps each cluster's characters in text order, which the dealing out of letters
  // below relies on.
  for (int c = 0; c < count; ++c) clusterChars[std::size_t(root(parent, c))].push_back(c);
  // These pointers lead into glyphs, which must not grow from here on. A glyph that no character
  // claimed joins no cluster; it is still drawn, with empty text.
  for (std::size_t g = 0; g < glyphs.size(); ++g)
    if (!glyphChars[g].empty()) clusterGlyphs[std::size_t(root(parent, glyphChars[g].front()))].push_back(&glyphs[g]);

  for (int cluster = 0; cluster < count; ++cluster) {
    std::vector<Glyph *> &members = clusterGlyphs[std::size_t(cluster)];
    if (members.empty()) continue;
    QStringList letters;
    bool invisible = true;
    for (int c : clusterChars[std::size_t(cluster)]) {
      qsizetype n = 0;
      const char32_t u = codePointAt(text, starts[std::size_t(c)], &n);
      letters << text.mid(starts[std::size_t(c)], n);
      invisible = invisible && drawsNothing(u);
    }
    if (invisible) {
      for (Glyph *g : members) g->dropped = true;
      continue;
    }
    // Reading order: from the right in a right-to-left run, from the left otherwise; the glyph
    // that advances the pen first among glyphs that start at the same place.
    const bool rtl = runs[members.front()->run].isRightToLeft();
    // Right-to-left keys are the negated right edge: with advance 5, a glyph at x 20 gets -25 and
    // one at x 10 gets -15, so the rightmost comes first.
    std::stable_sort(members.begin(), members.end(), [rtl](const Glyph *a, const Glyph *b) {
      const qreal ka = rtl ? -(a->position.x() + a->advance) : a->position.x();
      const qreal kb = rtl ? -(b->position.x() + b->advance) : b->position.x();
      if (ka != kb) return ka < kb;
      return a->advance > b->advance;
    });
    // Equal counts pair letters and glyphs one to one. Otherwise the first glyph takes all the
    // letters and the rest keep empty text, as when two glyphs are shaped from one letter.
    if (qsizetype(members.size()) == letters.size()) {
      for (std::size_t k = 0; k < members.size(); ++k) members[k]->text = letters[qsizetype(k)];
    } else {
      // A glyph for several letters (a ligature) reads back as all of them, in reading order.
      members.front()->text = letters.join(QString());
    }
  }

  for (int r = 0; r < runs.size(); ++r) {
    std::vector<const Glyph *> drawn;
    for (const Glyph &g : glyphs)
      if (g.run == r && !g.dropped) drawn.push_back(&g);
    std::stable_sort(drawn.begin(), drawn.end(), [](const Glyph *a, const Glyph *b) {
      if (a->position.x() != b->position.x()) return a->position.x() < b->position.x();
      return a->advance == 0 && b->advance != 0;
    });
    if (drawn.empty()) continue;
    PrintGlyphs piece{runs[r], {}};
    QList<quint32> indexes;
    QList<QPointF> positions;
    for (const Glyph *g : drawn) {
      indexes << g->index;
      positions << g->position;
      piece.texts.append(g->text);
    }
    // Indexes, positions and texts were filled in one pass and must keep the same order and
    // length; the copied run supplies the font.
    piece.run.setGlyphIndexes(indexes);
    piece.run.setPositions(positions);
    out.push_back(std::move(piece));
  }
  return out;
}
