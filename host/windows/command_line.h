#pragma once
// The process command line as the program's arguments: UTF-8, without the program's own path.

#include <string>
#include <vector>

namespace host {

// At most 32,767 UTF-16 units (the longest command line Windows passes) are read; text that is
// not valid UTF-16, such as a lone surrogate, gives an empty text rather than a guessed one.
std::string utf8FromUtf16(const wchar_t *text);

// Split the Windows way (CommandLineToArgvW); empty when the line cannot be split.
std::vector<std::string> commandLineArguments(const wchar_t *commandLine);

} // namespace host
