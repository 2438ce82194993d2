#pragma once
// An error meant for the user: one sentence, given as its English text and values and translated
// where it is shown (message()); what() stays English for the command line.

#include "translate.h"

#include <QString>

#include <stdexcept>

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
