#pragma once
// A part's XML read as a stream (expat) while it is inflated, so memory never follows its size.
// What lenient readers forgive is kept too: invalid UTF-8 becomes U+FFFD, an unknown entity stays
// as written, one leading byte order mark is dropped. A part that mentions <!DOCTYPE or <!ENTITY
// anywhere is refused before expat sees it, so no DTD or entity is ever processed. What expat itself
// allocates is capped, so no shape of a part can make it hold much.

#include <QString>

#include <cstddef>
#include <exception>
#include <memory>
#include <string>

struct ExpatBudget;

class XmlHandler {
public:
  virtual ~XmlHandler() = default;
  // attributes: name, value, name, value, …, nullptr. Any of these may throw ImportError.
  virtual void start(const char *name, const char **attributes) = 0;
  virtual void end(const char *name) = 0;
  virtual void text(const char *data, std::size_t size) = 0;
};

// True when name is local or ends in ":" + local.
bool hasLocalName(const char *name, const char *local);

class XmlStream {
public:
  // refusal: the whole sentence for a part that is not XML.
  XmlStream(XmlHandler &handler, QString refusal);
  ~XmlStream();
  XmlStream(const XmlStream &) = delete;
  XmlStream &operator=(const XmlStream &) = delete;

  // Throws ImportError (or what the handler throws).
  void feed(const char *data, std::size_t size);
  void finish();

private:
  void repair(const char *data, std::size_t size, bool last);
  void filter(bool last);
  void parse(const char *data, std::size_t size, bool last);
  void stop();

  struct Callbacks;
  XmlHandler &m_handler;
  QString m_refusal;
  void *m_parser;
  std::exception_ptr m_failure;
  std::unique_ptr<ExpatBudget> m_budget;
  long long m_fed = 0;      // bytes given to expat
  long long m_reported = 0; // where its last report began
  bool m_started = false;
  enum class Lexis { Markup, Comment, CData, Instruction } m_lexis = Lexis::Markup;
  std::string m_carry;   // an incomplete UTF-8 sequence at the end of the last piece
  std::string m_pending; // repaired text the filter has not passed on yet
  std::string m_out;
};
