#pragma once
// An error meant for the user: one sentence, given as its English text and values and translated
// where it is shown (message()); what() stays English for the command line.

#include "translate.h"

#include <QString>

#include <stdexcept>
#include <string>

class UserError : public std::runtime_error {
public:
  explicit UserError(const QString &text, TranslateValues values = {}) : UserError(Sentence{text, std::move(values)}) {}
  explicit UserError(Sentence sentence)
      : std::runtime_error(sentence.english().toStdString()), m_sentence(std::move(sentence)) {}
  QString message() const { return m_sentence.shown(); }
  const Sentence &sentence() const { return m_sentence; }

private:
  Sentence m_sentence;
};

// A delete refused because other records still name the record: the first of them, so a screen
// can offer to open it.
class RecordInUseError : public UserError {
public:
  RecordInUseError(const QString &text, std::string tableKey, std::string id)
      : UserError(text), m_tableKey(std::move(tableKey)), m_id(std::move(id)) {}
  const std::string &tableKey() const { return m_tableKey; }
  const std::string &id() const { return m_id; }

private:
  std::string m_tableKey;
  std::string m_id;
};
