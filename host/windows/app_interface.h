/* The boundary between the Windows host (ostrevan.exe) and the program (data\app.dll).
 *
 * The host owns the main window, the message loop, COM and the platform services; the program
 * owns everything drawn inside the window. They meet only through the functions below, exported
 * by app.dll with C linkage and looked up by name, so the two sides may be built by different
 * compilers. Everything is called on the one UI thread that runs the host's message loop; the
 * program's own event loop must be driven by that loop (Qt's is: its dispatcher works through
 * the thread's Windows message queue).
 *
 * Texts are UTF-8 and zero-terminated. Each side frees only what it allocated. Functions that can
 * fail return 0 on success or an errno number (ENOENT, EACCES, EINVAL …).
 */
#ifndef TORQUELL_APP_INTERFACE_H
#define TORQUELL_APP_INTERFACE_H

#include <stddef.h>
#include <stdint.h>
#include <windows.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Raised when a function changes meaning; the host refuses a program of another version. */
#define TORQUELL_APP_INTERFACE_VERSION 1

typedef struct TorquellApp TorquellApp;   /* the running program: its engine */
typedef struct TorquellView TorquellView; /* its drawing surface, a child window */

typedef void (*TorquellFrameCallback)(void *context);

/* The platform services the host registers, called by the program on the UI thread. */
typedef struct TorquellHostServices {
  uint32_t size;  /* sizeof(TorquellHostServices), so fields can be added at the end */
  void *context;  /* handed back as the first argument of every call */

  /* Secure storage on the Windows Credential Manager (generic credentials, this user only).
   * read: copies the value into `value` (not terminated) and sets *length; ENOENT when there is
   * no entry; ERANGE when capacity is too small (*length then says how much is needed). */
  int (*secureRead)(void *context, const char *key, char *value, size_t capacity, size_t *length);
  int (*secureWrite)(void *context, const char *key, const char *value, size_t length);
  int (*secureRemove)(void *context, const char *key); /* 0 also when there was no entry */

  /* Printing: hands a finished PDF file to the system's print handler for that file type. */
  int (*printFile)(void *context, const char *path);

  /* Opens an http, https or mailto address in the user's default handler; anything else is
   * refused with EINVAL, so a stored text can never start a program. */
  int (*openAddress)(void *context, const char *address);
} TorquellHostServices;

/* Exported by app.dll ------------------------------------------------------------------------ */

/* TORQUELL_APP_INTERFACE_VERSION as app.dll was built. */
typedef uint32_t (*TorquellInterfaceVersionFn)(void);
#define TORQUELL_INTERFACE_VERSION_NAME "torquell_interface_version"

/* Rebinds the program's standard output and error after the host attached or opened a console
 * (a program with a C runtime of its own would keep writing to the old, closed streams). */
typedef void (*TorquellResyncOutputStreamsFn)(void);
#define TORQUELL_RESYNC_OUTPUT_STREAMS_NAME "torquell_resync_output_streams"

/* Starts the program. assetFolder: the data folder beside the executable (fonts, catalogues).
 * arguments: the command line after the program's own path, UTF-8. NULL on failure. */
typedef TorquellApp *(*TorquellAppCreateFn)(const char *assetFolder, const char *const *arguments, int argumentCount);
#define TORQUELL_APP_CREATE_NAME "torquell_app_create"

/* The services stay valid until torquell_app_destroy; the program copies the table. */
typedef void (*TorquellAppRegisterServicesFn)(TorquellApp *app, const TorquellHostServices *services);
#define TORQUELL_APP_REGISTER_SERVICES_NAME "torquell_app_register_services"

/* After a system font change (WM_FONTCHANGE). */
typedef void (*TorquellAppReloadSystemFontsFn)(TorquellApp *app);
#define TORQUELL_APP_RELOAD_SYSTEM_FONTS_NAME "torquell_app_reload_system_fonts"

/* Ends the program; its views must have been destroyed. */
typedef void (*TorquellAppDestroyFn)(TorquellApp *app);
#define TORQUELL_APP_DESTROY_NAME "torquell_app_destroy"

/* The program's view at the given size in physical pixels, as a child window of `parent` (the
 * host's main window, still hidden); the host then fits it to its client area and focuses it.
 * NULL on failure (the host then says "Failed to create view controller." and ends). */
typedef TorquellView *(*TorquellViewCreateFn)(TorquellApp *app, HWND parent, int width, int height);
#define TORQUELL_VIEW_CREATE_NAME "torquell_view_create"

typedef HWND (*TorquellViewWindowFn)(TorquellView *view);
#define TORQUELL_VIEW_WINDOW_NAME "torquell_view_window"

/* Every message of the top-level window is offered here first. Nonzero when the view handled it;
 * *result is then what the window procedure returns. */
typedef int (*TorquellViewHandleMessageFn)(TorquellView *view, HWND window, UINT message, WPARAM wparam,
                                           LPARAM lparam, LRESULT *result);
#define TORQUELL_VIEW_HANDLE_MESSAGE_NAME "torquell_view_handle_message"

/* Called once, when the next frame has been drawn; the host shows its window then. */
typedef void (*TorquellViewSetNextFrameCallbackFn)(TorquellView *view, TorquellFrameCallback callback, void *context);
#define TORQUELL_VIEW_SET_NEXT_FRAME_CALLBACK_NAME "torquell_view_set_next_frame_callback"

/* Schedules a frame even when nothing changed, so the callback above is sure to come. */
typedef void (*TorquellViewForceRedrawFn)(TorquellView *view);
#define TORQUELL_VIEW_FORCE_REDRAW_NAME "torquell_view_force_redraw"

/* Also destroys the view's window. */
typedef void (*TorquellViewDestroyFn)(TorquellView *view);
#define TORQUELL_VIEW_DESTROY_NAME "torquell_view_destroy"

#ifdef __cplusplus
}
#endif

#endif
