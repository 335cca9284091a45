# Installation (cmake --install) and the Debian package (make package, through CPack).
# Included from the top-level CMakeLists once every program target exists, before the tests.
include(GNUInstallDirs)

# Installing and packaging take the programs as built: `make package` (the Makefile's) builds
# first, and the package test then packs without walking the whole build again.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

install(TARGETS kvr-export RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TARGET kvr-makecase)
  install(TARGETS kvr-makecase RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

# The window, its desktop entry and the logo as its icon, rendered by the code that draws it
# in the window.
if(TARGET kvr-exporter)
  install(TARGETS kvr-exporter RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${CMAKE_CURRENT_LIST_DIR}/kvr-exporter.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  set(kvr_icons)
  foreach(size 48 128 256)
    set(icon ${PROJECT_BINARY_DIR}/packaging/icons/${size}x${size}/kvr-exporter.png)
    add_custom_command(
      OUTPUT ${icon}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/packaging/icons/${size}x${size}
      COMMAND kvr-logo-icon ${size} ${icon}
      DEPENDS kvr-logo-icon
      COMMENT "Rendering the ${size}x${size} desktop icon"
      VERBATIM)
    list(APPEND kvr_icons ${icon})
    install(FILES ${icon} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
  endforeach()
  add_custom_target(kvr_icons ALL DEPENDS ${kvr_icons})
endif()

# Man pages of the command-line programs, made from their --help.
find_program(HELP2MAN_EXECUTABLE help2man)
if(HELP2MAN_EXECUTABLE)
  set(kvr_man_pages)
  foreach(program_and_name
          "kvr-export|turn a case file into an export package for the viewer"
          "kvr-makecase|write a synthetic case file for demos, tests and benchmarks")
    string(REPLACE "|" ";" program_and_name "${program_and_name}")
    list(GET program_and_name 0 program)
    list(GET program_and_name 1 name)
    if(NOT TARGET ${program})
      continue()
    endif()
    set(page ${PROJECT_BINARY_DIR}/packaging/man/${program}.1)
    add_custom_command(
      OUTPUT ${page}.gz
      COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/packaging/man
      COMMAND ${HELP2MAN_EXECUTABLE} --no-info --section=1 --name=${name}
              --version-string=${PROJECT_VERSION} --output=${page} $<TARGET_FILE:${program}>
      COMMAND gzip -9nf ${page}
      DEPENDS ${program}
      COMMENT "Writing the man page of ${program}"
      VERBATIM)
    list(APPEND kvr_man_pages ${page}.gz)
    install(FILES ${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  endforeach()
  add_custom_target(kvr_man_pages ALL DEPENDS ${kvr_man_pages})
else()
  # Only the Debian package needs them, and its test looks for them; the demo does without.
  message(STATUS "help2man not found: no man pages (scripts/bootstrap installs it)")
endif()

# make package: a .deb whose dependencies are the Debian packages of the shared libraries the
# programs link (dpkg-shlibdeps), plus 7-Zip, which kvr-export runs from the PATH once
# installed.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kvr-classic-exporter)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Turns case files into export packages for the viewer")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
       "kvr-export (command line) and kvr-exporter (window) turn a case file of the collecting "
       "application into an export package for the viewer; kvr-makecase writes synthetic case "
       "files for demos and tests.")
set(CPACK_PACKAGE_CONTACT "KVR Classic Exporter developers <kvr-exporter@example.invalid>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "7zip | p7zip-full")
include(CPack)
