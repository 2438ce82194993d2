#include "xml_stream.h"

#include "import_sheet.h"

#include <expat.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>

struct ExpatBudget {
  std::size_t used = 0;
};

namespace {

// What expat may allocate for one part: its buffer, its record of open elements and every distinct
// name it has met. Deep nesting, a giant tag or comment and millions of made-up names all grow it;
// past this the part is refused, so none of them costs more, however the part is shaped.
constexpr std::size_t maxExpatMemory = 96 * 1024 * 1024;
// Longest stretch expat may be handed without reporting anything, that is one token it cannot
// finish yet (a tag, a comment): expat reads such a token again from its start with every piece,
// so a long one would cost time growing with its square. Text is reported as it comes.
constexpr long long maxPending = 1024 * 1024;
// Longest look ahead the filter needs: "<![CDATA[" and "<!doctype" are nine bytes.
constexpr std::size_t lookAhead = 16;

bool startsWithFolded(std::string_view text, std::string_view lower) {
  if (text.size() < lower.size()) return false;
  for (std::size_t k = 0; k < lower.size(); ++k)
    if ((text[k] | 0x20) != lower[k]) return false;
  return true;
}

// Length of the well-formed UTF-8 sequence at p, 0 when it is invalid, -1 when it may continue
// past the end of what is here.
int sequenceLength(const unsigned char *p, std::size_t left) {
  const unsigned char c = p[0];
  int length;
  unsigned char low = 0x80, high = 0xBF; // the range of the second byte
  if (c >= 0xC2 && c <= 0xDF) length = 2;
  else if (c == 0xE0) length = 3, low = 0xA0;
  else if (c == 0xED) length = 3, high = 0x9F; // no surrogates
  else if (c >= 0xE1 && c <= 0xEF) length = 3;
  else if (c == 0xF0) length = 4, low = 0x90;
  else if (c == 0xF4) length = 4, high = 0x8F;
  else if (c >= 0xF1 && c <= 0xF3) length = 4;
  else return 0;
  for (int k = 1; k < length; ++k) {
    if (std::size_t(k) >= left) return -1;
    const unsigned char b = p[k];
    if (k == 1 ? (b < low || b > high) : (b & 0xC0) != 0x80) return 0;
  }
  return length;
}

// Expat's allocator carries no context: the stream whose parser is at work is set around each
// call, and every block remembers whose budget it counts against.
thread_local ExpatBudget *currentBudget = nullptr;

struct alignas(16) BlockHeader {
  std::size_t size;
  ExpatBudget *budget;
};
// What a block costs besides its size: this header and the allocator's own.
constexpr std::size_t blockOverhead = sizeof(BlockHeader) + 16;

void *budgetMalloc(std::size_t size) {
  ExpatBudget *budget = currentBudget;
  if (!budget || size + blockOverhead > maxExpatMemory - budget->used) return nullptr;
  auto *block = static_cast<BlockHeader *>(std::malloc(sizeof(BlockHeader) + size));
  if (!block) return nullptr;
  *block = BlockHeader{size, budget};
  budget->used += size + blockOverhead;
  return block + 1;
}

void budgetFree(void *pointer) {
  if (!pointer) return;
  BlockHeader *block = static_cast<BlockHeader *>(pointer) - 1;
  block->budget->used -= block->size + blockOverhead;
  std::free(block);
}

void *budgetRealloc(void *pointer, std::size_t size) {
  if (!pointer) return budgetMalloc(size);
  BlockHeader *block = static_cast<BlockHeader *>(pointer) - 1;
  ExpatBudget *budget = block->budget;
  const std::size_t old = block->size;
  if (size > old && size - old > maxExpatMemory - budget->used) return nullptr;
  auto *grown = static_cast<BlockHeader *>(std::realloc(block, sizeof(BlockHeader) + size));
  if (!grown) return nullptr;
  grown->size = size;
  budget->used = budget->used - old + size;
  return grown + 1;
}

const XML_Memory_Handling_Suite budgetSuite{&budgetMalloc, &budgetRealloc, &budgetFree};

class BudgetScope {
public:
  explicit BudgetScope(ExpatBudget *budget) : m_previous(currentBudget) { currentBudget = budget; }
  ~BudgetScope() { currentBudget = m_previous; }

private:
  ExpatBudget *m_previous;
};

} // namespace

bool hasLocalName(const char *name, const char *local) {
  for (;;) {
    if (std::strcmp(name, local) == 0) return true;
    name = std::strchr(name, ':');
    if (!name) return false;
    ++name;
  }
}

struct XmlStream::Callbacks {
  static void reported(XmlStream *self) { self->m_reported = XML_GetCurrentByteIndex(static_cast<XML_Parser>(self->m_parser)); }
  static void start(void *data, const XML_Char *name, const XML_Char **attributes) {
    auto *self = static_cast<XmlStream *>(data);
    reported(self);
    if (self->m_failure) return; // expat may report a little more after being stopped
    try {
      self->m_handler.start(name, attributes);
    } catch (...) {
      self->stop();
    }
  }
  static void end(void *data, const XML_Char *name) {
    auto *self = static_cast<XmlStream *>(data);
    reported(self);
    if (self->m_failure) return; // expat may report a little more after being stopped
    try {
      self->m_handler.end(name);
    } catch (...) {
      self->stop();
    }
  }
  static void other(void *data, const XML_Char *, int) { reported(static_cast<XmlStream *>(data)); }
  static void text(void *data, const XML_Char *text, int length) {
    auto *self = static_cast<XmlStream *>(data);
    reported(self);
    if (self->m_failure) return; // expat may report a little more after being stopped
    try {
      self->m_handler.text(text, std::size_t(length));
    } catch (...) {
      self->stop();
    }
  }
};

XmlStream::XmlStream(XmlHandler &handler, QString refusal)
    : m_handler(handler), m_refusal(std::move(refusal)), m_budget(std::make_unique<ExpatBudget>()) {
  // The encoding is fixed: a part's declaration of another one is not followed.
  const BudgetScope scope(m_budget.get());
  XML_Parser parser = XML_ParserCreate_MM("UTF-8", &budgetSuite, nullptr);
  if (!parser) throw std::bad_alloc();
  m_parser = parser;
  XML_SetUserData(parser, this);
  XML_SetElementHandler(parser, &Callbacks::start, &Callbacks::end);
  XML_SetCharacterDataHandler(parser, &Callbacks::text);
  XML_SetDefaultHandlerExpand(parser, &Callbacks::other); // comments, instructions, layout: progress too
  m_out.reserve(80 * 1024);
}

XmlStream::~XmlStream() { XML_ParserFree(static_cast<XML_Parser>(m_parser)); }

// Exceptions must not cross expat's C frames: the first is kept and raised once it has returned.
void XmlStream::stop() {
  if (!m_failure) m_failure = std::current_exception();
  XML_StopParser(static_cast<XML_Parser>(m_parser), XML_FALSE);
}

void XmlStream::feed(const char *data, std::size_t size) { repair(data, size, false); }

void XmlStream::finish() { repair(nullptr, 0, true); }

void XmlStream::repair(const char *data, std::size_t size, bool last) {
  std::string joined;
  if (!m_carry.empty()) {
    joined = std::move(m_carry);
    joined.append(data, size);
    m_carry.clear();
    data = joined.data();
    size = joined.size();
  }
  const auto *p = reinterpret_cast<const unsigned char *>(data);
  std::size_t i = 0, clean = 0; // p[clean, i) is valid and not yet copied
  while (i < size) {
    if (i + 8 <= size) { // most parts are ASCII: eight bytes at a time
      std::uint64_t word;
      std::memcpy(&word, p + i, 8);
      if ((word & 0x8080808080808080ULL) == 0) {
        i += 8;
        continue;
      }
    }
    if (p[i] < 0x80) {
      ++i;
      continue;
    }
    const int length = sequenceLength(p + i, size - i);
    if (length > 0) {
      i += std::size_t(length);
      continue;
    }
    m_pending.append(data + clean, i - clean);
    if (length < 0 && !last) { // finished by the next piece, or found invalid then
      m_carry.assign(data + i, size - i);
      clean = i = size;
      break;
    }
    m_pending += "\xEF\xBF\xBD";
    // The maximal valid prefix of a sequence is one replacement, as Qt's decoder counts it.
    std::size_t skip = 1;
    while (i + skip < size && skip < 4 && (p[i + skip] & 0xC0) == 0x80 && sequenceLength(p + i, skip + 1) < 0) ++skip;
    i += skip;
    clean = i;
  }
  m_pending.append(data + clean, i - clean);
  filter(last);
}

void XmlStream::filter(bool last) {
  std::string_view in(m_pending);
  std::size_t i = 0;
  if (!m_started) {
    if (!last && in.size() < 3) return;
    m_started = true;
    if (in.substr(0, 3) == "\xEF\xBB\xBF") i = 3;
  }
  const std::size_t end = last ? in.size() : (in.size() > lookAhead ? in.size() - lookAhead : 0);
  std::size_t copied = i;
  const auto pass = [&](std::size_t upTo) {
    m_out.append(in.data() + copied, upTo - copied);
    copied = upTo;
  };
  // The bytes each lexis must look at: '<' always (declarations are refused wherever they are).
  static constexpr auto table = [](std::string_view wanted) {
    std::array<bool, 256> t{};
    for (char c : wanted) t[static_cast<unsigned char>(c)] = true;
    return t;
  };
  static constexpr std::array<bool, 256> markup = table("<&"), comment = table("<-"), cdata = table("<]"),
                                          instruction = table("<?");
  while (i < end) {
    const std::array<bool, 256> &wanted = m_lexis == Lexis::Markup    ? markup
                                          : m_lexis == Lexis::Comment ? comment
                                          : m_lexis == Lexis::CData   ? cdata
                                                                      : instruction;
    while (i < end && !wanted[static_cast<unsigned char>(in[i])]) ++i;
    if (i >= end) break;
    const char c = in[i];
    const std::string_view rest = in.substr(i);
    if (c == '<' && rest.size() > 1 && rest[1] == '!' &&
        (startsWithFolded(rest.substr(2), "doctype") || startsWithFolded(rest.substr(2), "entity")))
      throw ImportError(UI_TEXT("The XLSX file contains unsupported XML declarations."));
    switch (m_lexis) {
    case Lexis::Markup:
      if (c == '<') {
        if (rest.starts_with("<!--")) m_lexis = Lexis::Comment, i += 3;
        else if (rest.starts_with("<![CDATA[")) m_lexis = Lexis::CData, i += 8;
        else if (rest.starts_with("<?")) m_lexis = Lexis::Instruction, i += 1;
      } else if (c == '&') {
        // Only the predefined entities and character references mean something; any other
        // reference is kept as text, as a reader without a DTD would have it.
        static constexpr std::string_view known[] = {"&lt;", "&gt;", "&amp;", "&quot;", "&apos;", "&#"};
        bool isKnown = false;
        for (std::string_view k : known) isKnown = isKnown || rest.starts_with(k);
        if (!isKnown) {
          pass(i + 1);
          m_out += "amp;";
        }
      }
      break;
    case Lexis::Comment:
      if (rest.starts_with("-->")) m_lexis = Lexis::Markup, i += 2;
      break;
    case Lexis::CData:
      if (rest.starts_with("]]>")) m_lexis = Lexis::Markup, i += 2;
      break;
    case Lexis::Instruction:
      if (rest.starts_with("?>")) m_lexis = Lexis::Markup, i += 1;
      break;
    }
    ++i;
  }
  i = std::min(i, in.size());
  pass(i);
  m_pending.erase(0, i);
  parse(m_out.data(), m_out.size(), last);
  m_out.clear();
}

void XmlStream::parse(const char *data, std::size_t size, bool last) {
  auto *parser = static_cast<XML_Parser>(m_parser);
  const BudgetScope scope(m_budget.get());
  if (XML_Parse(parser, data, int(size), last) != XML_STATUS_OK) {
    if (m_failure) std::rethrow_exception(m_failure);
    throw ImportError(m_refusal); // not XML, or past what expat may use
  }
  m_fed += (long long)size;
  if (m_fed - m_reported > maxPending) throw ImportError(m_refusal);
}
