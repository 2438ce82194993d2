/*
 * Turns the UTF-16 command line into UTF-8 arguments, converting each piece in two passes:
 * measure, then fill.
 */
#include "command_line.h"

#include <cwchar>

#include <windows.h>
#include <shellapi.h>

namespace host {

std::string utf8FromUtf16(const wchar_t *text) {
  if (!text) return {};
  const int length = int(::wcsnlen(text, 32767));
  if (length == 0) return {};
  // An explicit length leaves the terminator out of the count: a lone "é" is one unit and gives
  // size 2.
  const int size = ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, length, nullptr, 0, nullptr, nullptr);
  if (size <= 0) return {};
  std::string out(std::size_t(size), '\0');
  if (::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, length, out.data(), size, nullptr, nullptr) != size)
    return {};
  return out;
}

std::vector<std::string> commandLineArguments(const wchar_t *commandLine) {
  std::vector<std::string> arguments;
  int count = 0;
  wchar_t **split = ::CommandLineToArgvW(commandLine, &count);
  if (!split) return arguments;
  // Entry 0 is the program's path. An argument that cannot be converted stays as an empty text, so
  // later ones keep their positions.
  for (int i = 1; i < count; ++i) arguments.push_back(utf8FromUtf16(split[i]));
  ::LocalFree(split);
  return arguments;
}

} // namespace host
