# Installation and the Debian package.
#
#   cmake --install build --prefix /usr          the program, its menu entry and icons
#   cpack --config build/CPackConfig.cmake -G DEB   sorvalines-desktop_<version>_<arch>.deb
#
# The identity values are read from src/core/identity.hpp, the program's own
# copy. The menu entry is named after the application identifier (GTK names
# the window after it on Wayland), apart from the per-user "*-handler.desktop"
# entry the program writes at every start. The icons in icons/ are drawn by
# scripts/make-app-icons.sh and committed.
if(NOT TARGET sorvalines)
  return()
endif()
if(SORV_DEV_SERVER)
  message(STATUS "Development build (SORV_DEV_SERVER): no install rules, no package")
  return()
endif()
include(GNUInstallDirs)

set(_identity "${PROJECT_SOURCE_DIR}/src/core/identity.hpp")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${_identity}")
file(READ "${_identity}" _identity_text)
function(sorv_identity_value var name)
  if(NOT _identity_text MATCHES "${name} = \"([^\"]*)\"")
    message(FATAL_ERROR "${_identity}: no ${name}")
  endif()
  set(${var} "${CMAKE_MATCH_1}" PARENT_SCOPE)
endfunction()
sorv_identity_value(SORV_PRODUCT_NAME kProductName)
sorv_identity_value(SORV_VERSION kVersion)
sorv_identity_value(SORV_DESCRIPTION kDescription)
sorv_identity_value(SORV_PACKAGE_NAME kPackageName)
sorv_identity_value(SORV_IDENTIFIER kIdentifier)
if(NOT SORV_VERSION STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "project version ${PROJECT_VERSION} differs from the program's ${SORV_VERSION}")
endif()

# The program names itself after the product in lower case (its program name);
# GTK derives the X11 window class from it with the first letter capitalised.
string(TOLOWER "${SORV_PRODUCT_NAME}" SORV_EXE_NAME)
set(SORV_ICON_NAME "${SORV_EXE_NAME}")
set(SORV_WM_CLASS "${SORV_PRODUCT_NAME}")
set(SORV_DESKTOP_FILE "${SORV_IDENTIFIER}.desktop")

configure_file("${CMAKE_CURRENT_LIST_DIR}/app.desktop.in" "${PROJECT_BINARY_DIR}/packaging/${SORV_DESKTOP_FILE}" @ONLY)

install(TARGETS sorvalines RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
install(FILES "${PROJECT_BINARY_DIR}/packaging/${SORV_DESKTOP_FILE}"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/applications")
# Debian's documentation files: the copyright and the changelog, compressed
# the reproducible way (no name, no time stamp) as a native package has it.
set(SORV_DOC_DIR "${CMAKE_INSTALL_DATADIR}/doc/${SORV_PACKAGE_NAME}")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${CMAKE_CURRENT_LIST_DIR}/changelog")
execute_process(COMMAND gzip -9nc "${CMAKE_CURRENT_LIST_DIR}/changelog"
  OUTPUT_FILE "${PROJECT_BINARY_DIR}/packaging/changelog.gz" RESULT_VARIABLE _gzip)
if(NOT _gzip EQUAL 0)
  message(FATAL_ERROR "gzip of packaging/changelog failed: ${_gzip}")
endif()
install(FILES "${CMAKE_CURRENT_LIST_DIR}/copyright" "${PROJECT_BINARY_DIR}/packaging/changelog.gz"
        DESTINATION "${SORV_DOC_DIR}")
foreach(pair IN ITEMS "32x32.png=32x32" "128x128.png=128x128" "128x128@2x.png=256x256")
  string(REPLACE "=" ";" pair "${pair}")
  list(GET pair 0 file)
  list(GET pair 1 size)
  install(FILES "${PROJECT_SOURCE_DIR}/icons/${file}"
          DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}/apps"
          RENAME "${SORV_ICON_NAME}.png")
endforeach()

# The Debian package. Library dependencies come from dpkg-shlibdeps; the list
# below adds what the program starts or loads without linking it: xdg-open and
# xdg-mime, update-desktop-database, the signing confirmation dialog, the WebP
# image loader and the GStreamer plugins for video (H.264/AAC streams need
# libav and plugins-bad). dpkg's own triggers of desktop-file-utils and the
# icon cache refresh the menu and icon databases; the package has no
# maintainer scripts.
set(CPACK_PACKAGE_NAME "${SORV_PACKAGE_NAME}")
set(CPACK_PACKAGE_VERSION "${SORV_VERSION}")
# The summary line is the program's description; CPack puts the extended
# description below it (Debian requires one).
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${SORV_DESCRIPTION}")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "A desktop client for the Nostr social protocol. Notes are read from relays
in boards of multi-column feeds; the user writes, replies, reacts and sends
zaps. Secret keys stay in the desktop's secret store, sensitive signings are
confirmed in a native dialog, and relay connections can go through a SOCKS5
proxy such as Tor. Registers the nostr: and sorvalines: link schemes.")
set(CPACK_PACKAGE_VENDOR "${SORV_PRODUCT_NAME}")
set(CPACK_PACKAGE_CONTACT "Sorvalines maintainers <maintainers@sorvalines.app>")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR "DEB")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION "net")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
  "xdg-utils, desktop-file-utils, zenity | kdialog, webp-pixbuf-loader, gstreamer1.0-plugins-base, gstreamer1.0-plugins-good, gstreamer1.0-plugins-bad, gstreamer1.0-libav")
# The secret store, and a colour emoji font: reactions, names and the emoji
# favourites are drawn as text, which shows as empty boxes without one.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "gnome-keyring, fonts-noto-color-emoji")
include(CPack)
