# What a desktop and a packager need beside the two programs: the desktop
# entry, the icon, the AppStream metainfo, the manual pages, the copyright
# and changelog files, and the Debian package that `cpack -G DEB` makes in the
# build directory from all of it (stripped, its Depends worked out from the
# binaries' libraries).

set(TARNVOX_PACKAGE_NAME tarnvox-naming)

# An install from a build that made only some of the files (a build of one
# target, as `cmake --build build --target tarnvox-naming`) would stop at
# the first missing file and leave a half-installed tree. This first rule
# looks for every built file before anything is copied and refuses with the
# command that builds them. The list is written at generate time, when the
# companion's target exists too.
set(TARNVOX_INSTALL_CHECK ${CMAKE_BINARY_DIR}/tarnvox_install_check.cmake)
install(CODE "include(\"${TARNVOX_INSTALL_CHECK}\")")
set(TARNVOX_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/${TARNVOX_PACKAGE_NAME})
set(TARNVOX_ICON_DIR ${CMAKE_INSTALL_DATADIR}/icons/hicolor)

install(FILES ${PROJECT_SOURCE_DIR}/data/tarnvox-naming.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/data/tarnvox-naming.svg
        DESTINATION ${TARNVOX_ICON_DIR}/scalable/apps)
install(FILES ${PROJECT_SOURCE_DIR}/data/tarnvox-naming-48.png
        DESTINATION ${TARNVOX_ICON_DIR}/48x48/apps RENAME tarnvox-naming.png)
install(FILES ${PROJECT_SOURCE_DIR}/data/org.tarnvox.naming.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright DESTINATION ${TARNVOX_DOC_DIR})
# lintian's one false alarm on the hardened binaries, explained in the file.
install(FILES ${PROJECT_SOURCE_DIR}/packaging/lintian-overrides
        DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME ${TARNVOX_PACKAGE_NAME})

# Compressed without a name or time stamp in the header, so that two builds
# of the same source give the same bytes.
find_program(TARNVOX_GZIP gzip REQUIRED)
set(TARNVOX_CHANGELOG_GZ ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz)
add_custom_command(OUTPUT ${TARNVOX_CHANGELOG_GZ}
  COMMAND sh -c "\"$0\" -9n < \"$1\" > \"$2\"" ${TARNVOX_GZIP}
          ${PROJECT_SOURCE_DIR}/packaging/changelog ${TARNVOX_CHANGELOG_GZ}
  DEPENDS ${PROJECT_SOURCE_DIR}/packaging/changelog VERBATIM)
set(TARNVOX_DOCUMENTS ${TARNVOX_CHANGELOG_GZ})
install(FILES ${TARNVOX_CHANGELOG_GZ} DESTINATION ${TARNVOX_DOC_DIR})

# The manual pages, the program's and the companion's, are written for
# scdoc; without scdoc the build goes on and only the pages are left out.
find_program(TARNVOX_SCDOC scdoc)
if(TARNVOX_SCDOC)
  foreach(page tarnvox-naming.1 tarnvox-sysex.1)
    set(TARNVOX_MAN_PAGE ${CMAKE_CURRENT_BINARY_DIR}/${page}.gz)
    add_custom_command(OUTPUT ${TARNVOX_MAN_PAGE}
      COMMAND sh -c "set -e; \"$0\" < \"$1\" > \"$3.tmp\"; \"$2\" -9n < \"$3.tmp\" > \"$3\"; rm \"$3.tmp\""
              ${TARNVOX_SCDOC} ${PROJECT_SOURCE_DIR}/docs/${page}.scd ${TARNVOX_GZIP}
              ${TARNVOX_MAN_PAGE}
      DEPENDS ${PROJECT_SOURCE_DIR}/docs/${page}.scd VERBATIM)
    list(APPEND TARNVOX_DOCUMENTS ${TARNVOX_MAN_PAGE})
    install(FILES ${TARNVOX_MAN_PAGE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  endforeach()
else()
  message(STATUS "scdoc not found: the manual pages tarnvox-naming(1) and tarnvox-sysex(1) are not built")
endif()
add_custom_target(tarnvox_documents ALL DEPENDS ${TARNVOX_DOCUMENTS})

set(TARNVOX_BUILT_FILES "$<TARGET_FILE:tarnvox-naming>" "$<TARGET_FILE:tarnvox-x11-helper>"
    "$<TARGET_FILE:tarnvox-sysex>" ${TARNVOX_DOCUMENTS})
list(JOIN TARNVOX_BUILT_FILES "\" \"" TARNVOX_BUILT_LIST)
string(CONFIGURE [[
set(missing "")
foreach(file IN ITEMS "@TARNVOX_BUILT_LIST@")
  if(NOT EXISTS "${file}")
    string(APPEND missing "\n  ${file}")
  endif()
endforeach()
if(missing)
  message(FATAL_ERROR "This build has not made everything that is installed, so nothing "
                      "was installed. Missing:${missing}\nBuild it all first: "
                      "cmake --build @CMAKE_BINARY_DIR@")
endif()
]] TARNVOX_INSTALL_CHECK_CODE @ONLY)
file(GENERATE OUTPUT ${TARNVOX_INSTALL_CHECK} CONTENT "${TARNVOX_INSTALL_CHECK_CODE}")

set(TARNVOX_PACKAGE_MAINTAINER "The Tarnvox naming utility developers <maintainers@tarnvox.org>"
    CACHE STRING "The Maintainer field of the Debian package")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${TARNVOX_PACKAGE_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Tarnvox naming utility developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "name the stored programs of a Tarnvox MIDI device")
set(CPACK_PACKAGE_DESCRIPTION [[In a classic 80 x 30 text-console window you type a program number and two
name lines of at most 8 characters; the utility turns them into the device's
character codes and into the text of two MIDI System Exclusive messages, shows
it and puts it on the clipboard, ready to be pasted into a MIDI sender such as
amidi. It never sends MIDI itself. It needs an X11 session or XWayland.
Its command-line companion, tarnvox-sysex, does the same for one pass or a
whole bank kept as CSV, writes .syx files or straight to a raw MIDI port, and
reads a bank back into CSV; it needs no display.]])
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${TARNVOX_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)
