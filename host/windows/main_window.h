#pragma once
// The one top-level window: created hidden at the monitor's scale, the program's view as its
// child content, shown when the view's first frame is ready.

#include "app_library.h"

#include <string>
#include <vector>

#include <optional>

namespace host {

// Whether Windows is set to dark app mode ("AppsUseLightTheme" 0); none when the setting cannot
// be read, so the title bar is then left as the system draws it.
std::optional<bool> appsUseDarkMode();

// What the program is started on, built once by the entry point.
struct HostProject {
  std::wstring dataFolder;             // "data" beside the executable
  std::vector<std::string> arguments;  // UTF-8, without the program's path
  bool resyncOutputStreams = false;    // a console was attached or opened before the program loaded

  std::wstring appLibraryPath() const { return dataFolder + L"\\app.dll"; }
};

class MainWindow {
public:
  explicit MainWindow(HostProject project);
  ~MainWindow();
  MainWindow(const MainWindow &) = delete;
  MainWindow &operator=(const MainWindow &) = delete;

  // Origin and size in logical pixels; false when the window or the program's view cannot be made.
  bool create(const std::wstring &title, POINT origin, SIZE size);
  void setQuitOnClose(bool quit) { m_quitOnClose = quit; }
  HWND handle() const { return m_window; }

  static const wchar_t *className() { return L"VantorinMainWindow"; }

private:
  static LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  LRESULT handleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  bool onCreate();
  void releaseView();
  void destroy();
  void setChildContent(HWND content);
  void applyTheme();
  static void onFirstFrame(void *context);

  HostProject m_project;
  AppLibrary m_library;
  TorquellApp *m_app = nullptr;
  TorquellView *m_view = nullptr;
  HWND m_window = nullptr;
  HWND m_child = nullptr;
  bool m_quitOnClose = false;

  static int s_liveWindows;
  static bool s_classRegistered;
};

} // namespace host
