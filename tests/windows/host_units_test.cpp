// The host's pieces that need no window, under wine: the command line (split the Windows way,
// UTF-8 for every argument, an empty text for one that is not valid UTF-16) and the dark mode
// setting the title bar follows.

#include "command_line.h"
#include "main_window.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Checks three host functions against fixed cases and adds the failures up for the exit code.
// wmain compares each command line's whole argument list first, then adds the failures of the
// registry cases. Those write the current user's AppsUseLightTheme value and ask the host what it
// makes of it. The value is deleted at the end and not put back, so a setting that was there
// before is gone after a run.
int darkModeFailures() {
  const wchar_t *key = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
  struct Case {
    const char *what;
    int value; // -1: no value; -2: a text instead of a number
    std::optional<bool> expected;
  };
  const Case cases[] = {
      {"dark app mode", 0, true},
      {"light app mode", 1, false},
      {"any other number is light", 7, false},
      {"no value", -1, std::nullopt},
      {"a text instead of a number", -2, std::nullopt},
  };
  int failures = 0;
  // Each round starts by deleting the value, so the case without a value does not read the number
  // left by the one before.
  for (const Case &c : cases) {
    ::RegDeleteKeyValueW(HKEY_CURRENT_USER, key, L"AppsUseLightTheme");
    if (c.value >= 0) {
      const DWORD value = DWORD(c.value);
      ::RegSetKeyValueW(HKEY_CURRENT_USER, key, L"AppsUseLightTheme", REG_DWORD, &value, sizeof value);
    } else if (c.value == -2) {
      ::RegSetKeyValueW(HKEY_CURRENT_USER, key, L"AppsUseLightTheme", REG_SZ, L"0", 2 * sizeof(wchar_t));
    }
    // Compares optionals, so an unknown setting (nullopt) is told apart from light mode (false).
    if (host::appsUseDarkMode() != c.expected) {
      std::fprintf(stderr, "FAIL %s\n", c.what);
      ++failures;
    }
  }
  ::RegDeleteKeyValueW(HKEY_CURRENT_USER, key, L"AppsUseLightTheme");
  return failures;
}

} // namespace

int wmain() {
  struct Case {
    const char *what;
    const wchar_t *line;
    std::vector<std::string> expected;
  };
  const std::wstring longArgument(40000, L'a');
  // The table below keeps only a pointer into this string, so it has to live as long as the table.
  const std::wstring longLine = L"ostrevan.exe " + longArgument;
  // The expected lists leave out the program path. In the high surrogate case the literal is split
  // because the hex escape would otherwise swallow the b. The last case expects an argument of
  // 40000 letters to come back cut to 32767.
  const Case cases[] = {
      {"program path only", L"\"C:\\Program Files\\Vantorin\\ostrevan.exe\"", {}},
      {"quoted path and arguments", L"\"C:\\Program Files\\ostrevan.exe\" --data-dir \"D:\\my data\" x",
       {"--data-dir", "D:\\my data", "x"}},
      {"Arabic and emoji", L"ostrevan.exe \x0648\x0631\x0634\x0629 \xD83D\xDE97",
       {"\xd9\x88\xd8\xb1\xd8\xb4\xd8\xa9", "\xf0\x9f\x9a\x97"}},
      {"lone high surrogate", L"ostrevan.exe a\xD83D" L"b ok", {"", "ok"}},
      {"lone low surrogate", L"ostrevan.exe \xDE97", {""}},
      {"backslashes before a quote", L"ostrevan.exe \"a\\\\\" b\\\"c", {"a\\", "b\"c"}},
      {"empty quoted argument", L"ostrevan.exe \"\" z", {"", "z"}},
      {"longer than a command line", longLine.c_str(), {std::string(32767, 'a')}},
  };
  int failures = 0;
  for (const Case &c : cases) {
    const std::vector<std::string> got = host::commandLineArguments(c.line);
    if (got != c.expected) {
      std::fprintf(stderr, "FAIL %s: %zu arguments\n", c.what, got.size());
      // Cut to 80 bytes, so the very long argument does not flood the output.
      for (const std::string &argument : got) std::fprintf(stderr, "  [%s]\n", argument.substr(0, 80).c_str());
      ++failures;
    }
  }
  failures += darkModeFailures();
  if (!host::utf8FromUtf16(nullptr).empty()) {
    std::fprintf(stderr, "FAIL no text\n");
    ++failures;
  }
  std::printf("%s\n", failures ? "FAILED" : "PASSED");
  return failures ? 1 : 0;
}
