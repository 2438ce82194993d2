#pragma once
// An error meant for the user: one finished sentence with its placeholders filled.

#include <QString>

#include <stdexcept>

class UserError : public std::runtime_error {
public:
  explicit UserError(const QString &message)
      : std::runtime_error(message.toStdString()), m_message(message) {}
  const QString &message() const { return m_message; }

private:
  QString m_message;
};
