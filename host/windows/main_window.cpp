/*
 * Runs the host's top-level window and the life of the program inside it. create() makes the
 * hidden window, then onCreate() loads app.dll, starts the program, places its view as a child and
 * waits for the first frame before showing anything. From then on each window message goes to the
 * view first and to the host's own handling only if the view declines it. Teardown runs view, then
 * program, then window class, and it can start either from WM_DESTROY or from the destructor.
 */
#include "main_window.h"

#include "host_services.h"
#include "resource.h"

#include <cstdio>

#include <dwmapi.h>

namespace host {
namespace {

// Older SDK headers lack it; Windows 10 20H1 and later know it by this number.
#ifndef DWMWA_USE_IMMERSIVE_DARK_MODE
#define DWMWA_USE_IMMERSIVE_DARK_MODE 20
#endif

constexpr wchar_t themeKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";

// Windows 8.1 and later; looked up at run time so the host still starts where shcore is missing.
UINT monitorDpi(HMONITOR monitor) {
  using GetDpiForMonitorFn = HRESULT(WINAPI *)(HMONITOR, int, UINT *, UINT *);
  if (const HMODULE shcore = ::LoadLibraryW(L"shcore.dll")) {
    const auto getDpi = reinterpret_cast<GetDpiForMonitorFn>(reinterpret_cast<void *>(::GetProcAddress(shcore, "GetDpiForMonitor")));
    UINT x = 0, y = 0;
    // The value is fetched before the library is released, because getDpi points into it.
    const bool found = getDpi && SUCCEEDED(getDpi(monitor, 0 /* MDT_EFFECTIVE_DPI */, &x, &y)) && x > 0;
    ::FreeLibrary(shcore);
    if (found) return x;
  }
  const HDC screen = ::GetDC(nullptr);
  const int dpi = ::GetDeviceCaps(screen, LOGPIXELSX);
  ::ReleaseDC(nullptr, screen);
  // 96 is the DPI of 100 % scaling, so the fallback leaves sizes unscaled.
  return dpi > 0 ? UINT(dpi) : 96;
}

// Fractions are cut off, as Windows does for its own metrics.
int scale(LONG value, double factor) { return int(double(value) * factor); }

// Windows 10 1607 and later scale the title bar and frame themselves when asked on WM_NCCREATE;
// PerMonitorV2 does it anyway, this covers the first Windows 10 releases.
void enableNonClientDpiScaling(HWND window) {
  using EnableFn = BOOL(WINAPI *)(HWND);
  const HMODULE user32 = ::GetModuleHandleW(L"user32.dll");
  if (!user32) return;
  if (const auto enable = reinterpret_cast<EnableFn>(reinterpret_cast<void *>(::GetProcAddress(user32, "EnableNonClientDpiScaling"))))
    enable(window);
}

} // namespace

// Counts MainWindow objects, not open windows. The window class is shared by all of them and is
// unregistered when the last one goes.
int MainWindow::s_liveWindows = 0;
bool MainWindow::s_classRegistered = false;

MainWindow::MainWindow(HostProject project) : m_project(std::move(project)) { ++s_liveWindows; }

// Members are destroyed only after this body, so the program's code is still loaded while
// releaseView() calls into it. The window must be gone before its class can be unregistered.
MainWindow::~MainWindow() {
  releaseView();
  destroy();
  if (--s_liveWindows == 0 && s_classRegistered) {
    ::UnregisterClassW(className(), ::GetModuleHandleW(nullptr));
    s_classRegistered = false;
  }
}

bool MainWindow::create(const std::wstring &title, POINT origin, SIZE size) {
  destroy();
  const HINSTANCE instance = ::GetModuleHandleW(nullptr);
  // Registering the same class name twice would fail, so later windows reuse the first
  // registration.
  if (!s_classRegistered) {
    WNDCLASSW windowClass{};
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = windowProcedure;
    windowClass.hInstance = instance;
    windowClass.hIcon = ::LoadIconW(instance, MAKEINTRESOURCEW(IDI_APP_ICON));
    windowClass.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    windowClass.lpszClassName = className();
    if (!::RegisterClassW(&windowClass)) return false;
    s_classRegistered = true;
  }
  const HMONITOR monitor = ::MonitorFromPoint(origin, MONITOR_DEFAULTTONEAREST);
  // At 120 DPI the factor is 1.25: an origin of 10 becomes 12 (12.5 cut off) and a size of 1280 x
  // 720 becomes 1600 x 900.
  const double factor = double(monitorDpi(monitor)) / 96.0;
  // Passing `this` lets WM_NCCREATE set m_window before this call returns, which applyTheme() and
  // onCreate() depend on. Without WS_VISIBLE the window stays hidden until onFirstFrame().
  const HWND window = ::CreateWindowExW(0, className(), title.c_str(), WS_OVERLAPPEDWINDOW, scale(origin.x, factor),
                                        scale(origin.y, factor), scale(size.cx, factor), scale(size.cy, factor),
                                        nullptr, nullptr, instance, this);
  if (!window) return false;
  applyTheme();
  return onCreate();
}

// Brings the program up in a fixed order: library, program, view, services, first frame. A false
// return undoes nothing here; whatever was started stays in m_app and m_view until releaseView()
// runs.
bool MainWindow::onCreate() {
  RECT client{};
  ::GetClientRect(m_window, &client);
  std::string error;
  if (!m_library.load(m_project.appLibraryPath(), error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    std::fflush(stderr);
    return false;
  }
  // Done before the program is created, so that what it prints while starting already reaches the
  // console.
  if (m_project.resyncOutputStreams) m_library.resyncOutputStreams();

  std::vector<const char *> arguments;
  // These pointers borrow from m_project.arguments, which must stay unchanged until appCreate
  // returns.
  for (const std::string &argument : m_project.arguments) arguments.push_back(argument.c_str());
  // The size counts the terminator, hence the minus one: a folder of 7 bytes gives 8 here and a
  // string of 7.
  const int size = ::WideCharToMultiByte(CP_UTF8, 0, m_project.dataFolder.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string assetFolder(std::size_t(size > 0 ? size - 1 : 0), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, m_project.dataFolder.c_str(), -1, assetFolder.data(), size, nullptr, nullptr);

  m_app = m_library.appCreate(assetFolder.c_str(), arguments.data(), int(arguments.size()));
  if (!m_app) {
    std::fprintf(stderr, "The program could not be started.\n");
    std::fflush(stderr);
    return false;
  }
  m_view = m_library.viewCreate(m_app, m_window, client.right - client.left, client.bottom - client.top);
  if (!m_view) {
    std::fprintf(stderr, "Failed to create view controller.\n");
    std::fflush(stderr);
    return false;
  }
  // The program has no services until this point, so creating the view cannot rely on them.
  m_library.appRegisterServices(m_app, &hostServices());
  setChildContent(m_library.viewWindow(m_view));
  m_library.viewSetNextFrameCallback(m_view, onFirstFrame, this);
  // The first frame may have been drawn before the callback was set.
  m_library.viewForceRedraw(m_view);
  return true;
}

void MainWindow::onFirstFrame(void *context) {
  const auto *that = static_cast<MainWindow *>(context);
  // The handle is null once the window has been destroyed, and then there is nothing to show.
  if (that->m_window) ::ShowWindow(that->m_window, SW_SHOWNORMAL);
}

// Can be called repeatedly: closing the window runs it from WM_DESTROY and the destructor runs it
// again, when the null pointers make it do nothing. The view goes first because the program may
// only end without views.
void MainWindow::releaseView() {
  if (m_view) m_library.viewDestroy(m_view);
  m_view = nullptr;
  m_child = nullptr;
  if (m_app) m_library.appDestroy(m_app);
  m_app = nullptr;
}

void MainWindow::destroy() {
  if (m_window) ::DestroyWindow(m_window); // WM_DESTROY forgets the handle
  m_window = nullptr;
}

void MainWindow::setChildContent(HWND content) {
  m_child = content;
  // A null window just clears the child, after which resizing and activation leave it alone.
  if (!content) return;
  ::SetParent(content, m_window);
  RECT client{};
  ::GetClientRect(m_window, &client);
  ::MoveWindow(content, client.left, client.top, client.right - client.left, client.bottom - client.top, TRUE);
  ::SetFocus(content);
}

// Windows stores the opposite sense: 0 means dark, anything else light. No value means that the
// setting could not be read, and applyTheme() then leaves the title bar as it is.
std::optional<bool> appsUseDarkMode() {
  DWORD light = 1;
  DWORD size = sizeof light;
  if (::RegGetValueW(HKEY_CURRENT_USER, themeKey, L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &light, &size) != ERROR_SUCCESS)
    return std::nullopt;
  return light == 0;
}

void MainWindow::applyTheme() {
  const std::optional<bool> darkMode = appsUseDarkMode();
  if (!darkMode) return;
  // The attribute is read as a four-byte BOOL, so a one-byte bool cannot be passed in its place.
  const BOOL dark = *darkMode;
  ::DwmSetWindowAttribute(m_window, DWMWA_USE_IMMERSIVE_DARK_MODE, &dark, sizeof dark);
}

LRESULT CALLBACK MainWindow::windowProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  // The object's address is stored here for later messages. Those that arrive before it, or after
  // WM_DESTROY has cleared it, get the default handling below.
  if (message == WM_NCCREATE) {
    auto *that = static_cast<MainWindow *>(reinterpret_cast<CREATESTRUCTW *>(lparam)->lpCreateParams);
    ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(that));
    enableNonClientDpiScaling(window);
    that->m_window = window;
    return ::DefWindowProcW(window, message, wparam, lparam);
  }
  if (auto *that = reinterpret_cast<MainWindow *>(::GetWindowLongPtrW(window, GWLP_USERDATA)))
    return that->handleMessage(window, message, wparam, lparam);
  return ::DefWindowProcW(window, message, wparam, lparam);
}

LRESULT MainWindow::handleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (m_view) {
    LRESULT result = 0;
    // A message the view claims ends here, and the switch below never sees it.
    if (m_library.viewHandleMessage(m_view, window, message, wparam, lparam, &result)) return result;
  }
  switch (message) {
  case WM_FONTCHANGE:
    if (m_app) m_library.appReloadSystemFonts(m_app);
    // Leaves the switch, so Windows still does its default handling, unlike the cases that return
    // 0.
    break;
  case WM_DESTROY:
    // Clearing both links first means that destroy() will not destroy this window again and that
    // its last messages no longer reach this object.
    m_window = nullptr;
    ::SetWindowLongPtrW(window, GWLP_USERDATA, 0);
    releaseView();
    if (m_quitOnClose) ::PostQuitMessage(0);
    return 0;
  case WM_DPICHANGED: {
    // Windows suggests a rectangle already scaled for the new DPI. Taking it over resizes the
    // window, and the WM_SIZE that follows refits the child.
    const RECT *suggested = reinterpret_cast<const RECT *>(lparam);
    ::SetWindowPos(window, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                   suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
    return 0;
  }
  case WM_SIZE: {
    if (m_child) {
      RECT client{};
      ::GetClientRect(window, &client);
      ::MoveWindow(m_child, client.left, client.top, client.right - client.left, client.bottom - client.top, TRUE);
    }
    return 0;
  }
  case WM_ACTIVATE:
    // Keyboard input goes to the focused window, so the focus is passed on to the child each time
    // the frame is activated or deactivated.
    if (m_child) ::SetFocus(m_child);
    return 0;
  case WM_DWMCOLORIZATIONCOLORCHANGED:
    // Reads the setting again, so the title bar follows a theme change while the program runs.
    applyTheme();
    return 0;
  }
  return ::DefWindowProcW(window, message, wparam, lparam);
}

} // namespace host
