# HUEZA in a browser: the program folders, the stand-in PC-98 and the terminal protocol, unchanged, built by
# emscripten with platform/web into a folder of static files, build-web/site/:
#   emcmake cmake -S . -B build-web && cmake --build build-web
# The font and the code page table are written from Debian's unifont (package unifont) and
# Python's cp932 codec at build time.

set(web_dir ${CMAKE_SOURCE_DIR}/src/platform/web)
set(site ${CMAKE_BINARY_DIR}/site)
set(generated ${CMAKE_BINARY_DIR}/generated)
set(HUEZA_UNIFONT_DIR /usr/share/unifont CACHE PATH "Where Debian's unifont .hex files are")
find_program(HUEZA_PYTHON NAMES python3 REQUIRED)
foreach(hex unifont_jp.hex unifont.hex)
  if(NOT EXISTS ${HUEZA_UNIFONT_DIR}/${hex})
    message(FATAL_ERROR "${HUEZA_UNIFONT_DIR}/${hex} is missing: install Debian's unifont (tools/setup/ensure web)")
  endif()
endforeach()

add_custom_command(OUTPUT ${site}/hueza-font.bin ${generated}/Cp932Table.cpp
  COMMAND ${CMAKE_COMMAND} -E make_directory ${site} ${generated}
  COMMAND ${HUEZA_PYTHON} ${CMAKE_SOURCE_DIR}/tools/web/make_assets.py
    --hex ${HUEZA_UNIFONT_DIR}/unifont_jp.hex --hex ${HUEZA_UNIFONT_DIR}/unifont.hex
    --font ${site}/hueza-font.bin --table ${generated}/Cp932Table.cpp
  DEPENDS ${CMAKE_SOURCE_DIR}/tools/web/make_assets.py
  COMMENT "Writing the font and the code page table from unifont")

# The page stands on pc98 and terminal; web/ gives pc98 what it leaves to the platform.
file(GLOB web_sources CONFIGURE_DEPENDS ${web_dir}/*.cpp)
add_executable(hueza ${CMAKE_SOURCE_DIR}/src/main_web.cpp ${web_sources} ${generated}/Cp932Table.cpp)
target_link_libraries(hueza PRIVATE hueza_terminal hueza_pc98)
# ProgramEnd reaches main as a JS exception (-fwasm-exceptions with ASYNCIFY breaks Debian's
# wasm-opt). Only main catches, so only main is built to: elsewhere every call that might throw
# would go through a JS trampoline, and nothing on the way needs unwinding once the program ends.
set_source_files_properties(${CMAKE_SOURCE_DIR}/src/main_web.cpp PROPERTIES COMPILE_OPTIONS -fexceptions)
target_link_options(hueza PRIVATE -fexceptions -sASYNCIFY -sINVOKE_RUN=0 -sENVIRONMENT=web
  -sEXPORTED_RUNTIME_METHODS=callMain,FS -sALLOW_MEMORY_GROWTH=0 -sEXIT_RUNTIME=0)
set_target_properties(hueza PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${site} SUFFIX .js)
# Debian's emcc links with the first node on PATH; one that is not Debian's own finds Debian's
# modules (acorn) only when told where they are.
if(EXISTS /usr/share/nodejs)
  set_target_properties(hueza PROPERTIES CXX_LINKER_LAUNCHER "${CMAKE_COMMAND};-E;env;NODE_PATH=/usr/share/nodejs")
endif()

set(page_files index.html page.js)
set(page_outputs)
foreach(f ${page_files})
  add_custom_command(OUTPUT ${site}/${f}
    COMMAND ${CMAKE_COMMAND} -E copy ${web_dir}/page/${f} ${site}/${f}
    DEPENDS ${web_dir}/page/${f})
  list(APPEND page_outputs ${site}/${f})
endforeach()
add_custom_command(OUTPUT ${site}/FONT-LICENSE.txt
  COMMAND ${CMAKE_COMMAND} -E copy /usr/share/doc/unifont/copyright ${site}/FONT-LICENSE.txt
  DEPENDS /usr/share/doc/unifont/copyright)
add_custom_target(page ALL DEPENDS ${page_outputs} ${site}/hueza-font.bin ${site}/FONT-LICENSE.txt)
