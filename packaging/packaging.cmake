# The Debian packages, `cmake --build build --target package`: `torquell` (both executables, the
# desktop entry, the icon in the hicolor theme, the AppStream metainfo and the manual pages) and
# `torquell-sync-server` (the service, its manual page, its systemd unit and a sample nginx front),
# one CPack component each.
# CPack, because the install rules are already CMake's and a package is one more generator,
# with no debian/ folder and debhelper run to keep in step with them.

include(GNUInstallDirs)

# Moves with project(VERSION) in the top CMakeLists: the date of that release.
set(TORQUELL_RELEASE_DATE "2026-12-16")
set(TORQUELL_PACKAGE_RELEASE 1)
set(changelog_date "Wed, 16 Dec 2026 12:00:00 +0000")
set(TORQUELL_MAINTAINER "Kelvaro <packages@torquell.app>")

set(pkg_dir ${CMAKE_CURRENT_BINARY_DIR}/packaging)
file(MAKE_DIRECTORY ${pkg_dir})

configure_file(${CMAKE_CURRENT_LIST_DIR}/app.desktop.in ${pkg_dir}/${TORQUELL_APP_ID}.desktop @ONLY)
configure_file(${CMAKE_CURRENT_LIST_DIR}/metainfo.xml.in ${pkg_dir}/${TORQUELL_APP_ID}.metainfo.xml @ONLY)
configure_file(${CMAKE_CURRENT_LIST_DIR}/changelog.Debian.in ${pkg_dir}/changelog.Debian @ONLY)

# Compressed without a name or time stamp, so the same sources give the same package bytes.
set(gzipped)
foreach(page torquell.1 ostrevan.1)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/${page} ${pkg_dir}/${page} @ONLY)
  add_custom_command(OUTPUT ${pkg_dir}/${page}.gz
                     COMMAND gzip -9nc ${pkg_dir}/${page} > ${pkg_dir}/${page}.gz
                     DEPENDS ${CMAKE_CURRENT_LIST_DIR}/${page} VERBATIM)
  list(APPEND gzipped ${pkg_dir}/${page}.gz)
  install(FILES ${pkg_dir}/${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()
add_custom_command(OUTPUT ${pkg_dir}/changelog.Debian.gz
                   COMMAND gzip -9nc ${pkg_dir}/changelog.Debian > ${pkg_dir}/changelog.Debian.gz
                   DEPENDS ${pkg_dir}/changelog.Debian VERBATIM)
list(APPEND gzipped ${pkg_dir}/changelog.Debian.gz)

# The PNG sizes are drawn from the one SVG at build time, so they cannot drift from it.
add_executable(render_icon ${CMAKE_CURRENT_LIST_DIR}/render_icon.cpp)
target_link_libraries(render_icon PRIVATE Qt6::Gui Qt6::Svg)
set(icon_svg ${CMAKE_CURRENT_LIST_DIR}/icon.svg)
set(icon_pngs)
foreach(size 16 32 48 64 128 256)
  set(png ${pkg_dir}/icons/${size}/${TORQUELL_APP_ID}.png)
  add_custom_command(OUTPUT ${png}
                     COMMAND ${CMAKE_COMMAND} -E make_directory ${pkg_dir}/icons/${size}
                     COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen $<TARGET_FILE:render_icon> ${icon_svg} ${size} ${png}
                     DEPENDS render_icon ${icon_svg} VERBATIM)
  list(APPEND icon_pngs ${png})
  install(FILES ${png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
# The sync service's package. Its unit goes to /lib/systemd/system, where Debian 12 keeps units.
set(server_pkg ${CMAKE_CURRENT_LIST_DIR}/sync-server)
file(MAKE_DIRECTORY ${pkg_dir}/sync-server)
configure_file(${server_pkg}/torquell-sync-server.1 ${pkg_dir}/sync-server/torquell-sync-server.1 @ONLY)
configure_file(${server_pkg}/changelog.Debian.in ${pkg_dir}/sync-server/changelog.Debian @ONLY)
foreach(file torquell-sync-server.1 changelog.Debian)
  add_custom_command(OUTPUT ${pkg_dir}/sync-server/${file}.gz
                     COMMAND gzip -9nc ${pkg_dir}/sync-server/${file} > ${pkg_dir}/sync-server/${file}.gz
                     DEPENDS ${pkg_dir}/sync-server/${file} VERBATIM)
  list(APPEND gzipped ${pkg_dir}/sync-server/${file}.gz)
endforeach()
install(FILES ${pkg_dir}/sync-server/torquell-sync-server.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
        COMPONENT sync_server)
install(FILES ${server_pkg}/torquell-sync-server.service DESTINATION /lib/systemd/system COMPONENT sync_server)
install(FILES ${server_pkg}/copyright ${server_pkg}/nginx.conf ${pkg_dir}/sync-server/changelog.Debian.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/torquell-sync-server COMPONENT sync_server)

add_custom_target(packaging_files ALL DEPENDS ${gzipped} ${icon_pngs})

# The Windows host's icon group: seven sizes from the same SVG, written as one .ico.
add_custom_command(OUTPUT ${TORQUELL_WINDOWS_ICON}
                   COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen $<TARGET_FILE:render_icon> --ico ${icon_svg}
                           ${TORQUELL_WINDOWS_ICON} 16 24 32 48 64 128 256
                   DEPENDS render_icon ${icon_svg} VERBATIM)
add_custom_target(windows_icon DEPENDS ${TORQUELL_WINDOWS_ICON})

install(FILES ${pkg_dir}/${TORQUELL_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${icon_svg} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
        RENAME ${TORQUELL_APP_ID}.svg)
install(FILES ${pkg_dir}/${TORQUELL_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
# Debian names the folder after the package, not after the CMake project.
install(FILES ${CMAKE_CURRENT_LIST_DIR}/copyright ${pkg_dir}/changelog.Debian.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/torquell)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME torquell)
set(CPACK_PACKAGE_VENDOR Kelvaro)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
# The package's own revision: its changelog is then changelog.Debian, as for any packaged upstream.
set(CPACK_DEBIAN_PACKAGE_RELEASE ${TORQUELL_PACKAGE_RELEASE})
set(CPACK_PACKAGE_CONTACT "${TORQUELL_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${TORQUELL_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://torquell.app/")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL torquell sync_server)
set(CPACK_DEBIAN_TORQUELL_PACKAGE_NAME torquell)
# Loaded at run time, so dpkg-shlibdeps cannot see them: the X11 and Wayland platform plugins.
set(CPACK_DEBIAN_TORQUELL_PACKAGE_DEPENDS "qt6-qpa-plugins")
# The scripts of the 16 other languages come from the system's fonts (Arabic and Nastaliq Urdu,
# Devanagari, Bengali; Japanese, Korean, Chinese), and Qt's own dialog texts from its catalogues.
set(CPACK_DEBIAN_TORQUELL_PACKAGE_RECOMMENDS "fonts-noto-core, fonts-noto-cjk, qt6-translations-l10n")
set(CPACK_DEBIAN_TORQUELL_DESCRIPTION "records manager for small vehicle repair workshops
Torquell keeps the job cards (parts fitted, labour, payments), vehicles,
mechanics, parts and payments of a small independent vehicle repair workshop
on its own computer. It shows a dashboard of figures and of late or unpaid
jobs, prints invoices, job cards and reports as PDF, and exports CSV.
Everything stays on the device as plain JSON documents.
.
This package holds the desktop program (ostrevan) and the command line
(torquell) over the same records.")

set(CPACK_DEBIAN_SYNC_SERVER_PACKAGE_NAME torquell-sync-server)
set(CPACK_DEBIAN_SYNC_SERVER_PACKAGE_SECTION net)
# adduser runs in its postinst (deb-systemd-helper too, but init-system-helpers is essential).
set(CPACK_DEBIAN_SYNC_SERVER_PACKAGE_DEPENDS "adduser")
set(CPACK_DEBIAN_SYNC_SERVER_PACKAGE_CONTROL_EXTRA
    ${server_pkg}/postinst ${server_pkg}/prerm ${server_pkg}/postrm)
set(CPACK_DEBIAN_SYNC_SERVER_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_SYNC_SERVER_DESCRIPTION "sync service for Torquell workshop records
The service through which the computers of one Torquell workshop keep the
same records. Devices encrypt every record before sending it, so the service
stores only sealed blobs and cannot read the records it keeps.
.
It keeps its data in SQLite or PostgreSQL and answers HTTP on a loopback
address behind a TLS reverse proxy (a sample nginx configuration is
included). The package runs it as a hardened systemd service under its own
system user.")
include(CPack)

# The package check needs the tools a desktop, a software centre and Debian use to read it.
find_program(DESKTOP_FILE_VALIDATE desktop-file-validate)
find_program(APPSTREAMCLI appstreamcli)
find_program(LINTIAN lintian)
if(DESKTOP_FILE_VALIDATE AND APPSTREAMCLI AND LINTIAN)
  add_test(NAME package_test
           COMMAND ${PROJECT_SOURCE_DIR}/tests/packaging/package_test.sh ${CMAKE_BINARY_DIR} ${PROJECT_VERSION}
                   ${TORQUELL_PACKAGE_RELEASE} ${TORQUELL_APP_ID})
  set_tests_properties(package_test PROPERTIES TIMEOUT 600)
endif()
