// ostrevan.exe, the program the user starts on Windows: the main window, COM and the message
// loop, with the program itself (data\app.dll) drawing everything inside the window.

#include "command_line.h"
#include "main_window.h"

#include <cstdio>
#include <io.h>
#include <iostream>

#include <objbase.h>

namespace {

bool redirected(DWORD which) {
  const HANDLE handle = ::GetStdHandle(which);
  return handle && handle != INVALID_HANDLE_VALUE && ::GetFileType(handle) != FILE_TYPE_UNKNOWN;
}

// A GUI program has no console: started from a command prompt it borrows that one, under a
// debugger it opens its own. Output already redirected to a file or a pipe stays there. True when
// the streams were reopened, so the program's own runtime must follow.
bool attachConsole() {
  const bool outRedirected = redirected(STD_OUTPUT_HANDLE);
  const bool errRedirected = redirected(STD_ERROR_HANDLE);
  if (!::AttachConsole(ATTACH_PARENT_PROCESS) && !(::IsDebuggerPresent() && ::AllocConsole())) return false;
  if (!outRedirected && !std::freopen("CONOUT$", "w", stdout)) _dup2(_fileno(stdout), 1);
  if (!errRedirected && !std::freopen("CONOUT$", "w", stderr)) _dup2(_fileno(stdout), 2);
  std::ios::sync_with_stdio();
  return true;
}

std::wstring dataFolderBesideExecutable() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = ::GetModuleFileNameW(nullptr, path.data(), DWORD(path.size()));
    if (length == 0) return L"data";
    if (length < path.size()) {
      path.resize(length);
      break;
    }
    path.resize(path.size() * 2);
  }
  const std::size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? L"data" : path.substr(0, slash + 1) + L"data";
}

} // namespace

int APIENTRY wWinMain(HINSTANCE, HINSTANCE, wchar_t *, int) {
  host::HostProject project;
  project.resyncOutputStreams = attachConsole();

  // Single-threaded apartment, so the services (the shell's print and open verbs) may use COM.
  ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);

  project.dataFolder = dataFolderBesideExecutable();
  project.arguments = host::commandLineArguments(::GetCommandLineW());

  int exitCode = 0;
  {
    host::MainWindow window(std::move(project));
    if (!window.create(L"Vantorin", POINT{10, 10}, SIZE{1280, 720})) {
      exitCode = 1;
    } else {
      window.setQuitOnClose(true);
      MSG message;
      while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
      }
    }
  }
  ::CoUninitialize();
  return exitCode;
}
