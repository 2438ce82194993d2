# The program as data\app.dll, for ostrevan.exe: read by host/CMakeLists.txt on Windows only
# (MSYS2's mingw Qt 6, or Qt's own installer with MSVC; the README says how). It is the same
# program the Linux executable runs, behind the C functions of app_interface.h. This build cannot
# run on the Debian machines that build the rest, so only the host's side of the boundary is tested
# there (tests/windows, with a stand-in app.dll).

add_library(app SHARED ${CMAKE_CURRENT_LIST_DIR}/app_entry.cpp ${CMAKE_CURRENT_LIST_DIR}/app_interface.h)
target_include_directories(app PRIVATE ${CMAKE_CURRENT_LIST_DIR})
target_compile_definitions(app PRIVATE UNICODE _UNICODE NOMINMAX)
target_link_libraries(app PRIVATE host_entry shell l10n platform product sync assets Qt6::Widgets)
set_target_properties(app PROPERTIES PREFIX "" RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/windows/data)
set_target_properties(ostrevan PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/windows)
add_dependencies(ostrevan app)

# An installed Vantorin: ostrevan.exe, and data\ with app.dll, the Qt and compiler DLLs it needs and
# Qt's plug-ins (windeployqt finds them). `cmake --install build --prefix C:\Vantorin`.
install(TARGETS ostrevan RUNTIME DESTINATION .)
install(TARGETS app RUNTIME DESTINATION data)
find_program(WINDEPLOYQT windeployqt6 windeployqt HINTS ${QT6_INSTALL_PREFIX}/bin)
if(WINDEPLOYQT)
  install(CODE "execute_process(COMMAND \"${WINDEPLOYQT}\" --no-translations
                  --dir \"\${CMAKE_INSTALL_PREFIX}/data\" \"\${CMAKE_INSTALL_PREFIX}/data/app.dll\"
                  COMMAND_ERROR_IS_FATAL ANY)")
endif()
