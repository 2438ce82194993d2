// A stand-in for data\app.dll in the host's tests: it records every call the host makes, and what
// the window looks like at the first frame, in the file named by TORQUELL_STANDIN_LOG, one fact a
// line. After the first frame it resizes the window, sends it a DPI change, a font change and an
// activation, tries the registered services, and closes the window.
// TORQUELL_STANDIN_FAIL=app or =view makes that creation fail.

#include "app_interface.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Plays the app's side of the interface and drives the host's window by posting messages to its
// own child window. The host creates an app, may register services, and creates a view. A forced
// redraw posts a frame message, whose handling calls the host's callback, logs the window and
// posts the first probe message. Each probe step posts the next, until the last one asks the
// window to close. The callback has to be set before the frame message is handled, or that frame
// is passed over and the chain does not start.
constexpr UINT frameMessage = WM_APP + 1;
constexpr UINT probeMessage = WM_APP + 2;

// Opened at the first record and kept open. Without the variable the result stays null and record
// writes nothing. Append mode keeps lines already in the file, and binary mode keeps the line ends
// as a bare line feed.
FILE *logFile() {
  static FILE *file = [] {
    const wchar_t *path = _wgetenv(L"TORQUELL_STANDIN_LOG");
    return path ? _wfopen(path, L"ab") : nullptr;
  }();
  return file;
}

void record(const std::string &line) {
  if (FILE *file = logFile()) {
    std::fprintf(file, "%s\n", line.c_str());
    // Flushed line by line, so what was logged before a crash is still in the file.
    std::fflush(file);
  }
}

std::string failing() {
  const char *what = std::getenv("TORQUELL_STANDIN_FAIL");
  return what ? what : "";
}

std::string utf8(const wchar_t *text) {
  // Measures first, counting the closing null, which the string's size then leaves out.
  const int size = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string out(std::size_t(size > 0 ? size - 1 : 0), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
  return out;
}

// Arguments are logged as hex so that a line break or an odd byte in one cannot disturb the
// one-fact-a-line log: "a b" gives 612062. An empty argument shows as a dash.
std::string hex(const std::string &bytes) {
  std::string out;
  char two[3];
  // As unsigned char, a byte from 80 up stays two digits; a signed one would be widened to
  // ffffff.. and cut short.
  for (unsigned char c : bytes) {
    std::snprintf(two, sizeof two, "%02x", c);
    out += two;
  }
  return out.empty() ? "-" : out;
}

// Gives left, top, width and height, not the right and bottom edges.
std::string rectText(const RECT &r) {
  return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right - r.left) + "," +
         std::to_string(r.bottom - r.top);
}

} // namespace

// Keeps its own copy of the services; hasServices stays false unless a complete set was
// registered.
struct TorquellApp {
  TorquellHostServices services{};
  bool hasServices = false;
};

// The app is borrowed: destroying the view does not delete it, and it has to outlive the probe,
// which reads the services through it.
struct TorquellView {
  TorquellApp *app = nullptr;
  HWND window = nullptr;
  TorquellFrameCallback callback = nullptr;
  void *context = nullptr;
  // Set at the first frame, so later redraws neither call the callback again nor start a second
  // probe.
  bool framed = false;
  int probeStep = 0;
};

namespace {

// Looked up afresh each time, because the view is created outside the host's window and gets its
// place in it later.
HWND topLevel(TorquellView *view) { return ::GetAncestor(view->window, GA_ROOT); }

// Window rectangles are in screen coordinates, while the client rectangle starts at 0,0. The child
// is therefore logged by size alone, to be compared with the client size.
void describeWindow(TorquellView *view, const char *when) {
  const HWND top = topLevel(view);
  wchar_t className[256] = {}, title[256] = {};
  ::GetClassNameW(top, className, 256);
  ::GetWindowTextW(top, title, 256);
  RECT window{}, client{}, child{};
  ::GetWindowRect(top, &window);
  ::GetClientRect(top, &client);
  ::GetWindowRect(view->window, &child);
  char style[64];
  std::snprintf(style, sizeof style, "%08lx", (unsigned long)::GetWindowLongW(top, GWL_STYLE));
  record(std::string(when) + " class=" + utf8(className) + " title=" + utf8(title) + " style=" + style +
         " class-style=" + std::to_string(::GetClassLongW(top, GCL_STYLE)) +
         " class-icon=" + (::GetClassLongPtrW(top, GCLP_HICON) ? "yes" : "no") + " rect=" + rectText(window) +
         " client=" + rectText(client) + " child=" + std::to_string(child.right - child.left) + "x" +
         std::to_string(child.bottom - child.top) + " focus-on-child=" + (::GetFocus() == view->window ? "yes" : "no"));
}

// Writes a value, reads it back, reads it into too small a buffer, removes it and reads once more.
// The order matters, since the last read is expected to find nothing.
void probeServices(TorquellView *view) {
  if (!view->app->hasServices) {
    record("services none");
    return;
  }
  const TorquellHostServices &s = view->app->services;
  // The value is compared here and never written to the log.
  const std::string secret = "k3y-\xf0\x9f\x94\x91-value";
  const int written = s.secureWrite(s.context, "qd.test.v1", secret.data(), secret.size());
  char buffer[64] = {};
  std::size_t length = 0;
  const int read = s.secureRead(s.context, "qd.test.v1", buffer, sizeof buffer, &length);
  // The length is compared first, so memcmp runs over exactly the secret's 14 bytes, which fit in
  // the buffer.
  const bool same = read == 0 && length == secret.size() && std::memcmp(buffer, secret.data(), length) == 0;
  // Two bytes cannot hold the 14 of the value; ERANGE is the answer logged by name.
  const int small = s.secureRead(s.context, "qd.test.v1", buffer, 2, &length);
  const int removed = s.secureRemove(s.context, "qd.test.v1");
  const int gone = s.secureRead(s.context, "qd.test.v1", buffer, sizeof buffer, &length);
  record("secure write=" + std::to_string(written) + " read-same=" + (same ? "yes" : "no") +
         " small-buffer=" + (small == ERANGE ? "ERANGE" : std::to_string(small)) + " remove=" + std::to_string(removed) +
         " after-remove=" + (gone == ENOENT ? "ENOENT" : std::to_string(gone)));
  // Logs yes only if a file address, a bare path and a word without a colon are each refused with
  // EINVAL.
  record("open-address refused=" +
         std::string(s.openAddress(s.context, "file:///C:/windows/system32/winver.exe") == EINVAL &&
                             s.openAddress(s.context, "C:\\windows\\system32\\winver.exe") == EINVAL &&
                             s.openAddress(s.context, "https") == EINVAL
                         ? "yes"
                         : "no"));
}

// One step per posted message, so the host's window procedure runs between them.
void probe(TorquellView *view) {
  const HWND top = topLevel(view);
  // Counted up before the step runs, so the next probe message goes on with the next case.
  switch (view->probeStep++) {
  case 0:
    ::SetWindowPos(top, nullptr, 0, 0, 1000, 600, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    break;
  // Reads the sizes one message after the resize was asked for, so the host has had its turn to
  // fit the child.
  case 1: {
    RECT client{}, child{};
    ::GetClientRect(top, &client);
    ::GetWindowRect(view->window, &child);
    record("resized client=" + std::to_string(client.right) + "x" + std::to_string(client.bottom) + " child=" +
           std::to_string(child.right - child.left) + "x" + std::to_string(child.bottom - child.top));
    // Suggests 1200 by 800 at 100,50. SendMessageW returns after the host has handled the change,
    // so a host that takes the suggestion is logged as 100,50,1200,800.
    RECT suggested{100, 50, 1300, 850};
    ::SendMessageW(top, WM_DPICHANGED, MAKEWPARAM(120, 120), reinterpret_cast<LPARAM>(&suggested));
    RECT now{};
    ::GetWindowRect(top, &now);
    record("dpi-changed rect=" + rectText(now));
    break;
  }
  case 2:
    ::SendMessageW(top, WM_FONTCHANGE, 0, 0);
    ::SetFocus(top);
    ::SendMessageW(top, WM_ACTIVATE, WA_ACTIVE, 0);
    // The focus was put on the top-level window just before the activation, so a yes means the
    // host handed it on to the child.
    record(std::string("activated focus-on-child=") + (::GetFocus() == view->window ? "yes" : "no"));
    break;
  case 3:
    probeServices(view);
    record("closing");
    ::PostMessageW(top, WM_CLOSE, 0, 0);
    // Returns instead of breaking out, so no further probe message is posted once the close has
    // been asked for.
    return;
  }
  ::PostMessageW(view->window, probeMessage, 0, 0);
}

LRESULT CALLBACK viewProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  // Null until torquell_view_create has stored the view, so messages sent while the window is
  // being created go to the default handling.
  auto *view = reinterpret_cast<TorquellView *>(::GetWindowLongPtrW(window, GWLP_USERDATA));
  if (view && message == frameMessage && !view->framed && view->callback) {
    // Set before the callback runs, so a frame message handled inside the callback cannot call it
    // a second time.
    view->framed = true;
    // Visibility is logged before the callback and the window is described after it, which shows
    // what the callback changed.
    record(std::string("frame window-visible-before=") + (::IsWindowVisible(topLevel(view)) ? "yes" : "no"));
    view->callback(view->context);
    describeWindow(view, "shown");
    ::PostMessageW(window, probeMessage, 0, 0);
    return 0;
  }
  if (view && message == probeMessage) {
    probe(view);
    return 0;
  }
  return ::DefWindowProcW(window, message, wparam, lparam);
}

} // namespace

extern "C" {

__declspec(dllexport) uint32_t torquell_interface_version(void) { return TORQUELL_APP_INTERFACE_VERSION; }

__declspec(dllexport) void torquell_resync_output_streams(void) { record("resync-output-streams"); }

__declspec(dllexport) TorquellApp *torquell_app_create(const char *assetFolder, const char *const *arguments,
                                                       int argumentCount) {
  record(std::string("app-create assets=") + assetFolder + " argc=" + std::to_string(argumentCount));
  // Logged before the failure asked for by the environment, so a failing creation still leaves its
  // arguments in the log.
  for (int i = 0; i < argumentCount; ++i) record("argument " + hex(arguments[i]));
  if (failing() == "app") return nullptr;
  return new TorquellApp;
}

__declspec(dllexport) void torquell_app_register_services(TorquellApp *app, const TorquellHostServices *services) {
  // The size is tested before the function pointers, so a shorter structure is not read past its
  // end.
  const bool complete = services && services->size >= sizeof(TorquellHostServices) && services->secureRead &&
                        services->secureWrite && services->secureRemove && services->printFile && services->openAddress;
  record(std::string("register-services complete=") + (complete ? "yes" : "no"));
  if (complete) {
    // The structure is copied, so the host's own may go after this call; what its context points
    // to must stay.
    app->services = *services;
    app->hasServices = true;
  }
}

__declspec(dllexport) void torquell_app_reload_system_fonts(TorquellApp *) { record("reload-system-fonts"); }

__declspec(dllexport) void torquell_app_destroy(TorquellApp *app) {
  record("app-destroy");
  delete app;
}

__declspec(dllexport) TorquellView *torquell_view_create(TorquellApp *app, HWND parent, int width, int height) {
  wchar_t parentClass[64] = {};
  ::GetClassNameW(parent, parentClass, 64);
  record("view-create " + std::to_string(width) + "x" + std::to_string(height) + " parent=" + utf8(parentClass));
  if (failing() == "view") return nullptr;
  // Registers the class once per process, since a second registration under the same name would
  // fail. The result is kept for later views.
  static const bool registered = [] {
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = viewProcedure;
    windowClass.hInstance = ::GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"TorquellStandInView";
    return ::RegisterClassW(&windowClass) != 0;
  }();
  if (!registered) return nullptr;
  auto *view = new TorquellView;
  view->app = app;
  // Made outside the host's window, so what the test sees is the host's own embedding.
  view->window = ::CreateWindowExW(0, L"TorquellStandInView", L"", WS_CHILD | WS_VISIBLE, 0, 0, width, height,
                                   HWND_MESSAGE, nullptr, ::GetModuleHandleW(nullptr), nullptr);
  ::SetWindowLongPtrW(view->window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(view));
  return view;
}

__declspec(dllexport) HWND torquell_view_window(TorquellView *view) { return view->window; }

__declspec(dllexport) int torquell_view_handle_message(TorquellView *, HWND, UINT message, WPARAM, LPARAM,
                                                        LRESULT *) {
  // Seen first, before the host's own handling; never claimed, so the host's handling runs.
  if (message == WM_DPICHANGED) record("offered WM_DPICHANGED");
  if (message == WM_FONTCHANGE) record("offered WM_FONTCHANGE");
  return 0;
}

__declspec(dllexport) void torquell_view_set_next_frame_callback(TorquellView *view, TorquellFrameCallback callback,
                                                                 void *context) {
  record("set-next-frame-callback");
  view->callback = callback;
  view->context = context;
}

__declspec(dllexport) void torquell_view_force_redraw(TorquellView *view) {
  record("force-redraw");
  // A real engine draws off screen whether the window shows or not; so does this one, later.
  ::PostMessageW(view->window, frameMessage, 0, 0);
}

__declspec(dllexport) void torquell_view_destroy(TorquellView *view) {
  // The window goes before the view is deleted, because messages sent during DestroyWindow still
  // reach viewProcedure, which reads the view.
  record("view-destroy");
  ::DestroyWindow(view->window);
  delete view;
}

} // extern "C"
