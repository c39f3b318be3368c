# The message catalogue: po/ja.po compiled for the terminal build, beside the program in the build
# (build/locale, where an uninstalled hueza looks first) and into share/locale when installed.
# The target catalogue brings po/ in step with the sources (tools/catalogue).
find_program(HUEZA_MSGFMT msgfmt)
add_custom_target(catalogue COMMAND ${CMAKE_SOURCE_DIR}/tools/catalogue WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
  COMMENT "po/hueza.pot and po/ja.po in step with the sources" VERBATIM)
set(HUEZA_CATALOGUES)
if(HUEZA_MSGFMT)
  foreach(language ja)
    set(mo ${CMAKE_BINARY_DIR}/locale/${language}/LC_MESSAGES/hueza.mo)
    add_custom_command(OUTPUT ${mo}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/locale/${language}/LC_MESSAGES
      COMMAND ${HUEZA_MSGFMT} --check-format --check-domain -o ${mo} ${CMAKE_SOURCE_DIR}/po/${language}.po
      DEPENDS ${CMAKE_SOURCE_DIR}/po/${language}.po
      COMMENT "Compiling the ${language} catalogue")
    list(APPEND HUEZA_CATALOGUES ${mo})
  endforeach()
  add_custom_target(catalogues ALL DEPENDS ${HUEZA_CATALOGUES})
else()
  message(STATUS "No msgfmt (Debian's gettext): HUEZA speaks English only (tools/setup/run.packages)")
endif()
