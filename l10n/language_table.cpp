/*
 * Keeps the fixed list of languages and answers lookups by code with a linear search over it. Both
 * lookups go through one helper, so they agree on which codes are known; for an unknown code one
 * falls back to the first row and the other returns false.
 */
#include "language_table.h"

#include <algorithm>

const std::vector<LanguageEntry> &languageTable() {
  // Built on the first call and not changed afterwards, so references and pointers into it stay
  // good. English must stay the first row, because languageEntry() falls back to front().
  static const std::vector<LanguageEntry> table{
      {QStringLiteral("en"), QStringLiteral("English"), false},
      {QStringLiteral("ar"), QStringLiteral("العربية"), true},
      {QStringLiteral("bn"), QStringLiteral("বাংলা"), false},
      {QStringLiteral("de"), QStringLiteral("Deutsch"), false},
      {QStringLiteral("es"), QStringLiteral("Español"), false},
      {QStringLiteral("fr"), QStringLiteral("Français"), false},
      {QStringLiteral("hi"), QStringLiteral("हिन्दी"), false},
      {QStringLiteral("id"), QStringLiteral("Bahasa Indonesia"), false},
      {QStringLiteral("ja"), QStringLiteral("日本語"), false},
      {QStringLiteral("ko"), QStringLiteral("한국어"), false},
      {QStringLiteral("pt"), QStringLiteral("Português"), false},
      {QStringLiteral("ru"), QStringLiteral("Русский"), false},
      {QStringLiteral("sw"), QStringLiteral("Kiswahili"), false},
      {QStringLiteral("tr"), QStringLiteral("Türkçe"), false},
      {QStringLiteral("ur"), QStringLiteral("اردو"), true},
      {QStringLiteral("vi"), QStringLiteral("Tiếng Việt"), false},
      {QStringLiteral("zh"), QStringLiteral("中文"), false},
  };
  return table;
}

namespace {
// The match is exact: "pt" is found, "PT" and "pt-BR" are not.
const LanguageEntry *find(const QString &code) {
  const auto &table = languageTable();
  const auto it = std::find_if(table.begin(), table.end(), [&](const LanguageEntry &e) { return e.code == code; });
  return it == table.end() ? nullptr : &*it;
}
} // namespace

const LanguageEntry &languageEntry(const QString &code) {
  const LanguageEntry *entry = find(code);
  return entry ? *entry : languageTable().front();
}

bool isLanguageCode(const QString &code) { return find(code) != nullptr; }
