# Install rules and the Debian package.
#
#   cmake --install build --prefix /usr/local     (or DESTDIR=/stage ...)
#   scripts/package                               (paneflux_<version>_<arch>.deb)
#
# <prefix>/bin/paneflux, and in the private folder <prefix>/lib/paneflux
# (PF_INSTALL_PRIVATE_DIR): libpaneflux.so, the modules loaded on first use,
# the SSH password program PassGetter and Plug-Ins/<Name>.bundle/ for each
# plug-in. Every RPATH is relative ($ORIGIN), so a staged or moved tree runs
# as it is. The desktop entry, icons and AppStream metadata go under share/.
if(PF_HEADLESS_ONLY)
  return()
endif()

set(pf_private ${PF_INSTALL_PRIVATE_DIR})

install(TARGETS Paneflux RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
set_target_properties(Paneflux PROPERTIES INSTALL_RPATH "$ORIGIN/${PF_PRIVATE_DIR_FROM_BIN}")

install(TARGETS paneflux LIBRARY DESTINATION ${pf_private} NAMELINK_SKIP)
install(TARGETS PassGetter RUNTIME DESTINATION ${pf_private})
foreach(module paneflux_mediapreview paneflux_pdfviewer paneflux_mediaviewer)
  if(TARGET ${module})
    install(TARGETS ${module} LIBRARY DESTINATION ${pf_private})
    set_target_properties(${module} PROPERTIES INSTALL_RPATH "$ORIGIN")
  endif()
endforeach()

# Each bundle whole: the library (its RPATH rewritten for the installed
# tree), Info.json and Resources/ as the build laid them out.
get_property(pf_plugins GLOBAL PROPERTY PF_PLUGINS)
foreach(plugin ${pf_plugins})
  set(bundle ${plugin}.bundle)
  install(TARGETS ${plugin} LIBRARY DESTINATION ${pf_private}/Plug-Ins/${bundle})
  set_target_properties(${plugin} PROPERTIES INSTALL_RPATH "$ORIGIN/../..")
  install(DIRECTORY ${PF_PLUGINS_OUTPUT}/${bundle}/ DESTINATION ${pf_private}/Plug-Ins/${bundle}
    USE_SOURCE_PERMISSIONS
    PATTERN "*.so" EXCLUDE)
endforeach()

# Desktop integration.
install(FILES ${PF_SOURCE_ROOT}/data/paneflux.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PF_METAINFO} DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${PF_ICON_SVG} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
foreach(size ${PF_ICON_SIZES})
  install(FILES ${PF_ICON_THEME_OUTPUT}/${size}x${size}/apps/paneflux.png
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
# Debian's place for a package's documents: named after the package (lower
# case), with the copyright file every package carries.
install(FILES ${PF_SOURCE_ROOT}/README.md ${PF_SOURCE_ROOT}/data/copyright
  DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/paneflux)

# ---- The Debian package (cpack -G DEB, or scripts/package) -----------------
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME paneflux)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Paneflux developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "dual-pane file manager")
set(CPACK_PACKAGE_DESCRIPTION
"Paneflux shows two file panels side by side, each with tabs. Copy, move,
link, duplicate, Trash and rename run on worker threads; archives (ZIP, tar,
gzip, bzip2, RAR) and servers (FTP, FTP over TLS, SFTP, through SOCKS5 and
HTTP proxies) are shown as folders. A viewer and editor, Get Info,
multi-rename, file search, a built-in terminal emulator and ten plug-ins
come with it.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "The Paneflux developers <paneflux@localhost>")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries it links, found by dpkg-shlibdeps (libpaneflux is its own).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS
  ${CMAKE_BINARY_DIR}/_CPack_Packages/Linux/DEB/${CPACK_PACKAGE_NAME}-${PROJECT_VERSION}-Linux/usr/${pf_private})
# What it loads or runs by name: Qt's plug-ins (icon engine, picture
# formats), the MIME database, the icon theme, and the archivers, ssh,
# xdg-email, pkexec and the desktop's services it starts (Connect to Server
# mounts smb://, sftp://, dav:// through gvfs-backends and opens the mounted
# files by path through gvfs-fuse).
set(CPACK_DEBIAN_PACKAGE_DEPENDS
  "libqt6svg6, shared-mime-info, hicolor-icon-theme, zip, unzip, bzip2, gzip, tar")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
  "adwaita-icon-theme, qt6-image-formats-plugins, qt6-wayland, openssh-client, libarchive-tools, xdg-utils, pkexec, gvfs, gvfs-backends, gvfs-fuse, gnome-keyring, gstreamer1.0-plugins-base, gstreamer1.0-plugins-good, gstreamer1.0-plugins-bad, gstreamer1.0-libav")
include(CPack)
