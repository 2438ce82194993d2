/*
 * Loads app.dll and fills a table of function pointers that the host calls the program through.
 * load() opens the module, checks the interface version, then looks up the remaining exports, and
 * the table may be used only after it returned true. The pointers lead into the module, so they
 * are good only as long as this object lives.
 */
#include "app_library.h"

#include <type_traits>

namespace host {

AppLibrary::~AppLibrary() {
  if (module) ::FreeLibrary(module);
}

bool AppLibrary::load(const std::wstring &path, std::string &error) {
  // The program's own DLLs (Qt's) sit beside it in data\, not beside the executable.
  module = ::LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (!module) {
    error = "The program file data\\app.dll could not be loaded (Windows error " + std::to_string(::GetLastError()) + ").";
    return false;
  }
  bool complete = true;
  // The cast takes its type from the pointer being filled, so name and field must be paired
  // correctly here. A missing export is only noted, and the check at the end reports it.
  auto find = [&](auto &function, const char *name) {
    function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(
        reinterpret_cast<void *>(::GetProcAddress(module, name)));
    if (!function) complete = false;
  };
  TorquellInterfaceVersionFn version = nullptr;
  find(version, TORQUELL_INTERFACE_VERSION_NAME);
  // Compared before the other lookups, so a mismatched program gets this message and not the one
  // about missing functions.
  if (version && version() != TORQUELL_APP_INTERFACE_VERSION) {
    error = "The program file data\\app.dll does not match this Vantorin; install both again.";
    return false;
  }
  find(resyncOutputStreams, TORQUELL_RESYNC_OUTPUT_STREAMS_NAME);
  find(appCreate, TORQUELL_APP_CREATE_NAME);
  find(appRegisterServices, TORQUELL_APP_REGISTER_SERVICES_NAME);
  find(appReloadSystemFonts, TORQUELL_APP_RELOAD_SYSTEM_FONTS_NAME);
  find(appDestroy, TORQUELL_APP_DESTROY_NAME);
  find(viewCreate, TORQUELL_VIEW_CREATE_NAME);
  find(viewWindow, TORQUELL_VIEW_WINDOW_NAME);
  find(viewHandleMessage, TORQUELL_VIEW_HANDLE_MESSAGE_NAME);
  find(viewSetNextFrameCallback, TORQUELL_VIEW_SET_NEXT_FRAME_CALLBACK_NAME);
  find(viewForceRedraw, TORQUELL_VIEW_FORCE_REDRAW_NAME);
  find(viewDestroy, TORQUELL_VIEW_DESTROY_NAME);
  if (!complete) {
    error = "The program file data\\app.dll is incomplete; install Vantorin again.";
    return false;
  }
  return true;
}

} // namespace host
