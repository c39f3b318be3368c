# HUEZA in a browser: the program folders, the stand-in PC-98 and the terminal protocol, unchanged, built by
# emscripten with platform/web into a folder of static files, build-web/site/:
#   emcmake cmake -S . -B build-web && cmake --build build-web
# The font and the code page table are written from Debian's unifont (package unifont) and
# Python's cp932 codec at build time. The same folder, with what a page opened from a file needs,
# goes into hueza-VERSION-web.zip.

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

# The program's texts decide which kanji the first screen's font carries.
file(GLOB program_texts CONFIGURE_DEPENDS src/screen/*.cpp src/flow/*.cpp src/export/*.cpp src/console/*.cpp
  src/settings/*.cpp)
add_custom_command(OUTPUT ${site}/hueza-font.bin ${site}/hueza-font-more.bin ${generated}/Cp932Table.cpp
  COMMAND ${CMAKE_COMMAND} -E make_directory ${site} ${generated}
  COMMAND ${HUEZA_PYTHON} ${CMAKE_SOURCE_DIR}/tools/web/make_assets.py
    --hex ${HUEZA_UNIFONT_DIR}/unifont_jp.hex --hex ${HUEZA_UNIFONT_DIR}/unifont.hex --texts ${program_texts}
    --font ${site}/hueza-font.bin --more-font ${site}/hueza-font-more.bin --table ${generated}/Cp932Table.cpp
  DEPENDS ${CMAKE_SOURCE_DIR}/tools/web/make_assets.py ${program_texts}
  COMMENT "Writing the font and the code page table from unifont")

# The browser compiles each function at its first call, so the first screen waits for every
# function it runs, whole: at -O3 the program's loop and all its keys' handlers are one 22 KB
# function. For size, its parts stay apart and only those the start runs are compiled then; the
# link's optimiser, which puts every function with one caller into it, does so only up to 400
# bytes (below). A third less compiling before the first screen; no key's work comes near a
# frame's time.
target_compile_options(hueza_program PRIVATE -Os)

# The page stands on pc98 and terminal; web/ gives pc98 what it leaves to the platform. It opens
# its target as the front door does (frontdoor/Target.cpp), and words its refusals itself.
file(GLOB web_sources CONFIGURE_DEPENDS ${web_dir}/*.cpp)
add_executable(hueza ${CMAKE_SOURCE_DIR}/src/main_web.cpp ${web_sources} ${CMAKE_SOURCE_DIR}/src/frontdoor/Target.cpp
  ${generated}/Cp932Table.cpp)
target_link_libraries(hueza PRIVATE hueza_terminal hueza_pc98 hueza_disk)
# ProgramEnd reaches main as a JS exception (-fwasm-exceptions with ASYNCIFY breaks Debian's
# wasm-opt). Only main catches, so only main is built to: elsewhere every call that might throw
# would go through a JS trampoline, and nothing on the way needs unwinding once the program ends.
set_source_files_properties(${CMAKE_SOURCE_DIR}/src/main_web.cpp PROPERTIES COMPILE_OPTIONS -fexceptions)
# Asyncify takes every function that makes an indirect call (each call through Console, a
# std::function, operator new's handler) for one that may wait for the page, and instruments it:
# a quarter more code, which the browser compiles before the first screen. These never wait: the
# screen's drawing, the preview, the stand-in's text screen and graphics, the page's frames, and
# the C and C++ run-time's allocation, errors and formatting. A pattern is matched against the whole name with
# its parameters, so each starts at the function's own name ("hueza::*Preview*" took EditItem,
# which has a BackgroundPreview& and reads keys). asyncify-asserts traps a wait that would pass
# through one of them (a test meets it as "HUEZA stopped") rather than run on half unwound.
set(never_waits
  "operator new*" "*__throw_*" "std::terminate*" "*logic_error*" "*system_error*" "*error_category*"
  "*__do_message*" "*__cxxabiv1::*" "__dynamic_cast" "__cxa_can_catch" "printf_core" "pop_arg" "out"
  "hueza::Draw*" "hueza::Cursor*" "hueza::BackgroundPreview::*" "hueza::Graphics::*"
  "hueza::Console::WriteNumber*" "hueza::TextScreen::*" "hueza::PageFrames::*")
list(JOIN never_waits "\n" never_waits_lines)
file(WRITE ${generated}/never-waits.txt "${never_waits_lines}\n")
target_link_options(hueza PRIVATE -fexceptions -sASYNCIFY -sASYNCIFY_REMOVE=@${generated}/never-waits.txt
  -sBINARYEN_EXTRA_PASSES=--pass-arg=asyncify-asserts,--one-caller-inline-max-function-size=400
  -sINVOKE_RUN=0 -sENVIRONMENT=web
  -sEXPORTED_RUNTIME_METHODS=callMain,FS -sALLOW_MEMORY_GROWTH=0 -sEXIT_RUNTIME=0)
set_property(TARGET hueza APPEND PROPERTY LINK_DEPENDS ${generated}/never-waits.txt)
add_custom_command(TARGET hueza POST_BUILD
  COMMAND ${HUEZA_PYTHON} ${CMAKE_SOURCE_DIR}/tools/web/late_fs_init.py ${site}/hueza.js)
set_target_properties(hueza PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${site} SUFFIX .js)
# Debian's emcc links with the first node on PATH; one that is not Debian's own finds Debian's
# modules (acorn) only when told where they are.
if(EXISTS /usr/share/nodejs)
  set_target_properties(hueza PROPERTIES CXX_LINKER_LAUNCHER "${CMAKE_COMMAND};-E;env;NODE_PATH=/usr/share/nodejs")
endif()

# The demo target, written by the same make-target as the host build's, run under Node.
add_library(hueza_fixtures STATIC ${CMAKE_SOURCE_DIR}/tools/Fixture.cpp)
target_link_libraries(hueza_fixtures PUBLIC hueza_program)
target_include_directories(hueza_fixtures PUBLIC ${CMAKE_SOURCE_DIR}/tools)
add_executable(make-target ${CMAKE_SOURCE_DIR}/tools/make_target.cpp)
target_link_libraries(make-target PRIVATE hueza_fixtures)
target_link_options(make-target PRIVATE -sENVIRONMENT=node -sNODERAWFS=1)
if(EXISTS /usr/share/nodejs)
  set_target_properties(make-target PROPERTIES CXX_LINKER_LAUNCHER "${CMAKE_COMMAND};-E;env;NODE_PATH=/usr/share/nodejs")
endif()
find_program(HUEZA_NODE NAMES nodejs node REQUIRED)
add_custom_command(OUTPUT ${site}/demo/QK98.COM
  COMMAND ${CMAKE_COMMAND} -E make_directory ${site}/demo
  # emscripten 3.1.6's Node code takes a newer Node's fetch for its own.
  COMMAND ${HUEZA_NODE} --no-experimental-fetch $<TARGET_FILE:make-target> ${site}/demo/QK98.COM
  DEPENDS make-target
  COMMENT "Writing the demo target for the page")

# The demo's first screen as a picture, drawn by the page's own drawing under Node, for the page
# to show before the program has come. It goes into index.html itself: a fetch of its own made
# the landing's first screen a third later.
add_executable(first-screen ${CMAKE_SOURCE_DIR}/tools/web/first_screen.cpp ${web_dir}/Page.cpp ${web_dir}/WebChildren.cpp
  ${web_dir}/Cp932.cpp ${generated}/Cp932Table.cpp)
target_link_libraries(first-screen PRIVATE hueza_terminal hueza_pc98)
target_compile_options(first-screen PRIVATE -fexceptions)
target_link_options(first-screen PRIVATE -fexceptions -sENVIRONMENT=node -sNODERAWFS=1)
if(EXISTS /usr/share/nodejs)
  set_target_properties(first-screen PROPERTIES CXX_LINKER_LAUNCHER "${CMAKE_COMMAND};-E;env;NODE_PATH=/usr/share/nodejs")
endif()
set(first_dir ${generated}/first-screen)
# index.html carries the version, and the picture.
configure_file(${web_dir}/page/index.html ${generated}/index.html @ONLY)
add_custom_command(OUTPUT ${site}/index.html ${first_dir}/first-screen.png
  COMMAND ${CMAKE_COMMAND} -E make_directory ${first_dir}
  COMMAND ${CMAKE_COMMAND} -E copy ${site}/demo/QK98.COM ${first_dir}/QK98.COM
  COMMAND ${HUEZA_NODE} --no-experimental-fetch $<TARGET_FILE:first-screen> ${site}/hueza-font.bin ${first_dir}
    ${first_dir}/dots.rgba
  COMMAND ${HUEZA_PYTHON} ${CMAKE_SOURCE_DIR}/tools/web/screen_png.py --dots ${first_dir}/dots.rgba --size 640x400
    --png ${first_dir}/first-screen.png --page ${generated}/index.html ${site}/index.html
  DEPENDS first-screen ${site}/demo/QK98.COM ${site}/hueza-font.bin ${CMAKE_SOURCE_DIR}/tools/web/screen_png.py
    ${generated}/index.html
  COMMENT "Drawing the demo's first screen into the page")
# page.js with the terminal's lines it says in Japanese, from the one catalogue.
add_custom_command(OUTPUT ${site}/page.js
  COMMAND ${HUEZA_PYTHON} ${CMAKE_SOURCE_DIR}/tools/web/page_catalogue.py ${web_dir}/page/page.js
    ${CMAKE_SOURCE_DIR}/po/ja.po ${site}/page.js
  DEPENDS ${web_dir}/page/page.js ${CMAKE_SOURCE_DIR}/po/ja.po ${CMAKE_SOURCE_DIR}/tools/web/page_catalogue.py)
set(page_outputs ${site}/index.html ${site}/page.js)
set(doc_pages)
foreach(language ja en)
  add_custom_command(OUTPUT ${site}/doc/HUEZA.${language}.html
    COMMAND ${CMAKE_COMMAND} -E make_directory ${site}/doc
    COMMAND ${HUEZA_PYTHON} ${CMAKE_SOURCE_DIR}/tools/web/doc_page.py --version ${PROJECT_VERSION} --language ${language}
      ${CMAKE_SOURCE_DIR}/doc/kit/HUEZA.${language}.txt ${site}/doc/HUEZA.${language}.html
    DEPENDS ${CMAKE_SOURCE_DIR}/tools/web/doc_page.py ${CMAKE_SOURCE_DIR}/doc/kit/HUEZA.${language}.txt)
  list(APPEND doc_pages ${site}/doc/HUEZA.${language}.html)
endforeach()
add_custom_command(OUTPUT ${site}/FONT-LICENSE.txt
  COMMAND ${CMAKE_COMMAND} -E copy /usr/share/doc/unifont/copyright ${site}/FONT-LICENSE.txt
  DEPENDS /usr/share/doc/unifont/copyright)

# A page opened from a file: URL may fetch nothing, so it takes these from one script.
set(offline_files hueza.wasm hueza-font.bin hueza-font-more.bin demo/QK98.COM)
add_custom_command(OUTPUT ${site}/hueza-offline.js
  COMMAND ${HUEZA_PYTHON} ${CMAKE_SOURCE_DIR}/tools/web/make_offline.py --out ${site}/hueza-offline.js
    --site ${site} ${offline_files}
  DEPENDS ${CMAKE_SOURCE_DIR}/tools/web/make_offline.py hueza ${site}/hueza-font.bin ${site}/hueza-font-more.bin
    ${site}/demo/QK98.COM
  COMMENT "Writing the page's files for a file: URL")

# The site as a zip to unpack anywhere, in a folder of its own.
set(zip_name hueza-${PROJECT_VERSION}-web)
set(zip_stage ${CMAKE_BINARY_DIR}/zip)
set(HUEZA_WEB_ZIP ${CMAKE_BINARY_DIR}/${zip_name}.zip)
set(site_files ${page_outputs} ${doc_pages} ${site}/hueza-font.bin ${site}/hueza-font-more.bin ${site}/FONT-LICENSE.txt
  ${site}/demo/QK98.COM ${site}/hueza-offline.js)
add_custom_command(OUTPUT ${HUEZA_WEB_ZIP}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${zip_stage}
  COMMAND ${CMAKE_COMMAND} -E copy_directory ${site} ${zip_stage}/${zip_name}
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/LICENSE ${zip_stage}/${zip_name}/LICENSE.txt
  COMMAND ${CMAKE_COMMAND} -E rm -f ${HUEZA_WEB_ZIP}
  COMMAND ${CMAKE_COMMAND} -E chdir ${zip_stage} ${CMAKE_COMMAND} -E tar cf ${HUEZA_WEB_ZIP} --format=zip ${zip_name}
  DEPENDS hueza ${site_files} ${CMAKE_SOURCE_DIR}/LICENSE
  COMMENT "The page as ${zip_name}.zip")
add_custom_target(page ALL DEPENDS ${site_files} ${HUEZA_WEB_ZIP})
