#pragma once
// data\app.dll loaded at run time, with every function of app_interface.h looked up by name.

#include "app_interface.h"

#include <string>

namespace host {

struct AppLibrary {
  HMODULE module = nullptr;
  TorquellResyncOutputStreamsFn resyncOutputStreams = nullptr;
  TorquellAppCreateFn appCreate = nullptr;
  TorquellAppRegisterServicesFn appRegisterServices = nullptr;
  TorquellAppReloadSystemFontsFn appReloadSystemFonts = nullptr;
  TorquellAppDestroyFn appDestroy = nullptr;
  TorquellViewCreateFn viewCreate = nullptr;
  TorquellViewWindowFn viewWindow = nullptr;
  TorquellViewHandleMessageFn viewHandleMessage = nullptr;
  TorquellViewSetNextFrameCallbackFn viewSetNextFrameCallback = nullptr;
  TorquellViewForceRedrawFn viewForceRedraw = nullptr;
  TorquellViewDestroyFn viewDestroy = nullptr;

  AppLibrary() = default;
  AppLibrary(const AppLibrary &) = delete;
  AppLibrary &operator=(const AppLibrary &) = delete;
  ~AppLibrary();

  // False with one sentence in `error` when the file is missing, is of another interface version
  // or lacks a function.
  bool load(const std::wstring &path, std::string &error);
};

} // namespace host
