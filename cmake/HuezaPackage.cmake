# What a user gets: the PC-98 kit in build/dist/ (target dist: HUEZA.COM, its documents and licence
# on 2HD floppy images and a 1.44 MB image, and in a zip), the installed files, and the Debian
# package made from them by CPack (target deb, or `cpack -G DEB` in the build directory).
set(HUEZA_DIST_DIR ${CMAKE_BINARY_DIR}/dist)
set(package_dir ${CMAKE_BINARY_DIR}/package)
file(MAKE_DIRECTORY ${package_dir})

# Files the kit carries besides HUEZA.COM and its documents, each under its own 8.3 name, for
# example the web page as a zip.
set(HUEZA_KIT_EXTRA "" CACHE STRING "More files for the PC-98 kit (a list of paths, 8.3 names)")

# The manual page with the version, compressed as Debian has it; gzip -n keeps no name or date, so it is reproducible.
configure_file(${CMAKE_SOURCE_DIR}/doc/hueza.1 ${package_dir}/hueza.1 @ONLY)
add_custom_command(OUTPUT ${package_dir}/hueza.1.gz
  COMMAND gzip -9n -c ${package_dir}/hueza.1 > ${package_dir}/hueza.1.gz
  DEPENDS ${package_dir}/hueza.1
  VERBATIM)
# The same in Japanese, where man finds it for a Japanese locale, with the break points groff
# needs between Japanese characters.
configure_file(${CMAKE_SOURCE_DIR}/doc/hueza.ja.1 ${package_dir}/ja/hueza.1.in @ONLY)
find_package(Python3 COMPONENTS Interpreter)
if(Python3_Interpreter_FOUND)
  add_custom_command(OUTPUT ${package_dir}/ja/hueza.1
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tools/man_breaks.py ${package_dir}/ja/hueza.1.in
      ${package_dir}/ja/hueza.1
    DEPENDS ${package_dir}/ja/hueza.1.in ${CMAKE_SOURCE_DIR}/tools/man_breaks.py)
else()  # readable still, lines broken only at spaces
  configure_file(${package_dir}/ja/hueza.1.in ${package_dir}/ja/hueza.1 COPYONLY)
endif()
add_custom_command(OUTPUT ${package_dir}/ja/hueza.1.gz
  COMMAND gzip -9n -c ${package_dir}/ja/hueza.1 > ${package_dir}/ja/hueza.1.gz
  DEPENDS ${package_dir}/ja/hueza.1
  VERBATIM)
add_custom_command(OUTPUT ${package_dir}/changelog.gz
  COMMAND gzip -9n -c ${CMAKE_SOURCE_DIR}/doc/changelog > ${package_dir}/changelog.gz
  DEPENDS ${CMAKE_SOURCE_DIR}/doc/changelog
  VERBATIM)
set(package_docs)
foreach(readme README.md README.ja.md)
  if(EXISTS ${CMAKE_SOURCE_DIR}/${readme})
    add_custom_command(OUTPUT ${package_dir}/${readme}.gz
      COMMAND gzip -9n -c ${CMAKE_SOURCE_DIR}/${readme} > ${package_dir}/${readme}.gz
      DEPENDS ${CMAKE_SOURCE_DIR}/${readme}
      VERBATIM)
    list(APPEND package_docs ${package_dir}/${readme}.gz)
  endif()
endforeach()
set(manual_pages ${package_dir}/hueza.1.gz ${package_dir}/ja/hueza.1.gz)
add_custom_target(package_files ALL DEPENDS ${manual_pages} ${package_dir}/changelog.gz ${package_docs})

# The browser page comes from its own build (emcmake, see HuezaWeb.cmake), which not every build
# has made: the package takes the page when that build's zip is there as this build is
# configured, and says so; the zip changes whenever the page does, so the package follows it.
set(HUEZA_WEB_BUILD ${CMAKE_SOURCE_DIR}/build-web CACHE PATH "The web build whose page the package installs, if it has been built")
set(HUEZA_WEB_ZIP ${HUEZA_WEB_BUILD}/hueza-${PROJECT_VERSION}-web.zip)
if(EXISTS ${HUEZA_WEB_ZIP} AND EXISTS ${HUEZA_WEB_BUILD}/site/index.html)
  set(HUEZA_WEB_PAGE ${HUEZA_WEB_BUILD}/site)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${HUEZA_WEB_ZIP})
  message(STATUS "The page: from ${HUEZA_WEB_PAGE}, installed in share/hueza/web")
else()
  set(HUEZA_WEB_PAGE "")
  message(STATUS "The page: not installed (no ${HUEZA_WEB_ZIP}; build it first, see README)")
endif()

# Debian's machine-readable copyright file, with the licence text of LICENSE.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/LICENSE)
file(READ ${CMAKE_SOURCE_DIR}/LICENSE licence)
string(REGEX REPLACE "^.*\n(Copyright[^\n]*)\n\n" "" licence_body "${licence}")
string(REGEX MATCH "Copyright \\(c\\) ([^\n]*)" copyright_line "${licence}")
string(STRIP "${licence_body}" licence_body)
string(REPLACE "\n\n" "\n.\n" licence_body "${licence_body}")
string(REPLACE "\n" "\n " licence_body "${licence_body}")
set(font_files "")
if(HUEZA_WEB_PAGE)
  # The page's font is cut from GNU Unifont, under its own licence (FONT-LICENSE.txt beside it).
  set(font_files "\nFiles: usr/share/hueza/web/hueza-font.bin usr/share/hueza/web/hueza-font-more.bin\n"
    " usr/share/hueza/web/hueza-offline.js\n"
    "Copyright: Roman Czyborra, Paul Hardy and the GNU Unifont contributors\n"
    "License: GPL-2+ with font embedding exception or OFL-1.1\n"
    " The glyphs are GNU Unifont's; its licence, as Debian's unifont package gives it,\n"
    " is /usr/share/hueza/web/FONT-LICENSE.txt.\n"
    " .\n"
    " On Debian systems, the complete text of the GNU General Public License\n"
    " version 2 can be found in /usr/share/common-licenses/GPL-2.\n")
endif()
file(WRITE ${package_dir}/copyright
  "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
  "Upstream-Name: HUEZA\n\n"
  "Files: *\n"
  "Copyright: ${CMAKE_MATCH_1}\n"
  "License: Expat\n"
  " ${licence_body}\n"
  "${font_files}")

include(GNUInstallDirs)
install(TARGETS hueza RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${package_dir}/hueza.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${package_dir}/ja/hueza.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/ja/man1)
foreach(mo ${HUEZA_CATALOGUES})
  get_filename_component(messages ${mo} DIRECTORY)
  get_filename_component(language ${messages} DIRECTORY)
  get_filename_component(language ${language} NAME)
  install(FILES ${mo} DESTINATION ${CMAKE_INSTALL_LOCALEDIR}/${language}/LC_MESSAGES)
endforeach()
install(FILES ${package_dir}/copyright ${package_dir}/changelog.gz ${package_docs}
  DESTINATION ${CMAKE_INSTALL_DOCDIR})
# What hueza --demo copies, found from the program's own place.
install(FILES ${DEMO_TARGET} DESTINATION ${CMAKE_INSTALL_DATADIR}/hueza/demo)
if(HUEZA_WEB_PAGE)
  install(DIRECTORY ${HUEZA_WEB_PAGE}/ DESTINATION ${CMAKE_INSTALL_DATADIR}/hueza/web
    FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endif()

# The kit needs HUEZA.COM, Python and the FAT tools; without them the build goes on without it.
find_package(Python3 COMPONENTS Interpreter QUIET)
find_program(HUEZA_MKFS_FAT mkfs.fat PATHS /usr/sbin /sbin)
find_program(HUEZA_MCOPY mcopy)
if(NOT TARGET hueza_com OR NOT Python3_Interpreter_FOUND OR NOT HUEZA_MKFS_FAT OR NOT HUEZA_MCOPY)
  message(STATUS "PC-98 kit: skipped (needs HUEZA.COM, python3, dosfstools and mtools)")
  return()
endif()

set(kit_base hueza-${PROJECT_VERSION}-pc98)
set(HUEZA_KIT_FILES HUEZA.COM HUEZA.DOC HUEZA_E.DOC LICENSE.TXT
  ${kit_base}.hdm ${kit_base}.d88 ${kit_base}.fdi ${kit_base}.img ${kit_base}.zip)
set(kit_extra_args)
foreach(extra ${HUEZA_KIT_EXTRA})
  list(APPEND kit_extra_args --extra ${extra})
  get_filename_component(extra_name ${extra} NAME)
  string(TOUPPER ${extra_name} extra_name)
  list(APPEND HUEZA_KIT_FILES ${extra_name})
endforeach()
# Made on every build, as the release date follows the commit; what is made from the kit waits for
# the stamp, which changes only with the kit's bytes.
add_custom_target(dist ALL
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tools/make_kit.py --version ${PROJECT_VERSION}
    --com ${HUEZA_COM} --root ${CMAKE_SOURCE_DIR} --out ${HUEZA_DIST_DIR} ${kit_extra_args}
    --stamp ${package_dir}/kit.stamp
  BYPRODUCTS ${package_dir}/kit.stamp
  COMMENT "PC-98 kit in ${HUEZA_DIST_DIR}"
  VERBATIM)
add_dependencies(dist hueza_com)
list(TRANSFORM HUEZA_KIT_FILES PREPEND ${HUEZA_DIST_DIR}/ OUTPUT_VARIABLE kit_paths)
install(FILES ${kit_paths} DESTINATION ${CMAKE_INSTALL_DATADIR}/hueza)

# The package is made from the build (target deb, itself part of it), so installing builds nothing.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY TRUE)
set(web_description "")
if(HUEZA_WEB_PAGE)
  set(web_description "\n.\nThe same program runs in a web browser: /usr/share/hueza/web/index.html,\nopened as a file, works offline.")
endif()
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME hueza)
set(CPACK_PACKAGE_VENDOR "The HUEZA developers")
set(CPACK_PACKAGE_CONTACT "The HUEZA developers <hueza@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "customiser for the colours of the PC-98 file manager QK98.COM")
set(CPACK_PACKAGE_DESCRIPTION "HUEZA changes the colour and display settings that the PC-98 file manager
QK98.COM 2.42 keeps inside its own program file: all 35 settings on one 80x25
screen with live colour samples and the analog background colour, written back
only when asked, with the file's date and time kept. It runs in the terminal on
a stand-in PC-98.
.
The package also holds the PC-98 build HUEZA.COM with its documents, on floppy
disk images for PC-98 emulators, in /usr/share/hueza.${web_description}")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# [E] runs sensible-editor where neither VISUAL nor EDITOR is set; dpkg-shlibdeps adds the libraries.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "sensible-utils")
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/cpack)
set(CPACK_OUTPUT_FILE_PREFIX ${HUEZA_DIST_DIR})
include(CPack)

# With the tests the package is made by every build, as a test checks it.
find_program(HUEZA_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(HUEZA_DPKG_SHLIBDEPS)
  execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE deb_arch OUTPUT_STRIP_TRAILING_WHITESPACE)
  set(HUEZA_DEB ${HUEZA_DIST_DIR}/hueza_${PROJECT_VERSION}_${deb_arch}.deb)
  set(deb_all)
  if(HUEZA_TESTS)
    set(deb_all ALL)
  endif()
  add_custom_command(OUTPUT ${HUEZA_DEB}
    COMMAND ${CMAKE_CPACK_COMMAND} -G DEB --config ${CMAKE_BINARY_DIR}/CPackConfig.cmake > ${package_dir}/cpack.log
    DEPENDS hueza ${DEMO_TARGET} ${package_dir}/kit.stamp ${manual_pages} ${package_dir}/changelog.gz ${package_docs}
      ${HUEZA_CATALOGUES}
      ${package_dir}/copyright $<$<BOOL:${HUEZA_WEB_PAGE}>:${HUEZA_WEB_ZIP}>
    COMMENT "Debian package ${HUEZA_DEB}"
    VERBATIM)
  add_custom_target(deb ${deb_all} DEPENDS ${HUEZA_DEB})
  add_dependencies(deb dist package_files demo)
else()
  message(STATUS "Debian package: no target deb (needs dpkg-shlibdeps, Debian's dpkg-dev)")
endif()
