# The 16-bit route for the V30 and the 80286: clang-14 compiles C++ for the MSP430 (16-bit int and
# pointers), tools/msp430to86.py turns that assembly into 8086 assembly, GNU as assembles it with
# the 80186's instruction set. Made whenever clang-14 is there; otherwise skipped with a message.

find_program(HUEZA_ROUTE_CXX NAMES clang++-14)
find_program(HUEZA_ROUTE_PYTHON NAMES python3)
find_program(HUEZA_ROUTE_AS NAMES as)
find_program(HUEZA_ROUTE_LD NAMES ld ld.bfd)
find_program(HUEZA_ROUTE_OBJCOPY NAMES objcopy)
if(NOT (HUEZA_ROUTE_CXX AND HUEZA_ROUTE_PYTHON AND HUEZA_ROUTE_AS AND HUEZA_ROUTE_LD AND HUEZA_ROUTE_OBJCOPY))
  message(STATUS "16-bit route: skipped, needs clang++-14, python3 and binutils")
  return()
endif()
execute_process(COMMAND ${HUEZA_ROUTE_CXX} -print-resource-dir OUTPUT_VARIABLE route_resources
  OUTPUT_STRIP_TRAILING_WHITESPACE)
message(STATUS "16-bit route: ${HUEZA_ROUTE_CXX}")
# Today's build for the 386, kept beside this one and held against it.
set(HUEZA_COM_386 ${HUEZA_COM})
set(HUEZA_COM_386_ELF ${HUEZA_COM_ELF})

# The 32-bit libstdc++ headers, but clang's own stdint.h and stddef.h ahead of glibc's: glibc's
# i386 ones make uint32_t an unsigned int, which is 16 bits here.
set(HUEZA_ROUTE_FLAGS --target=msp430 -D_GNU_SOURCE -std=c++20 -Os -ffreestanding -fno-exceptions -fno-rtti
  -fno-threadsafe-statics -ffunction-sections -fdata-sections
  -isystem /usr/include/c++/12 -isystem /usr/include/x86_64-linux-gnu/c++/12/32 -isystem ${route_resources}/include
  -isystem /usr/include -isystem /usr/include/i386-linux-gnu
  -Wall -Wextra -Wpedantic -Wshadow -Wconversion)
if(NOT DEFINED HUEZA_WERROR OR HUEZA_WERROR)
  list(APPEND HUEZA_ROUTE_FLAGS -Werror)
endif()
set(HUEZA_ROUTE_TRANSLATOR ${CMAKE_SOURCE_DIR}/tools/msp430to86.py)
set(route_dir ${CMAKE_BINARY_DIR}/v30)
file(MAKE_DIRECTORY ${route_dir})

# C++ through the route into an object; its name goes into the list OUT.
function(hueza_route_object source out)
  file(RELATIVE_PATH name ${CMAKE_SOURCE_DIR} ${source})
  string(REPLACE "/" "_" name ${name})
  set(object ${route_dir}/${name}.o)
  add_custom_command(OUTPUT ${object}
    COMMAND ${HUEZA_ROUTE_CXX} ${HUEZA_ROUTE_FLAGS} -I${CMAKE_SOURCE_DIR}/src -MD -MF ${object}.d
      -S ${source} -o ${route_dir}/${name}.msp430.s
    COMMAND ${HUEZA_ROUTE_PYTHON} ${HUEZA_ROUTE_TRANSLATOR} ${route_dir}/${name}.msp430.s ${route_dir}/${name}.s
    COMMAND ${HUEZA_ROUTE_AS} --32 --fatal-warnings ${route_dir}/${name}.s -o ${object}
    DEPENDS ${source} ${HUEZA_ROUTE_TRANSLATOR}
    DEPFILE ${object}.d
    COMMENT "16-bit route: ${name}"
    VERBATIM)
  set(${out} ${${out}} ${object} PARENT_SCOPE)
endfunction()

# 8086 assembly (the helpers clang's code calls, start-up) into an object.
function(hueza_route_assembly source out)
  file(RELATIVE_PATH name ${CMAKE_SOURCE_DIR} ${source})
  string(REPLACE "/" "_" name ${name})
  set(object ${route_dir}/${name}.o)
  add_custom_command(OUTPUT ${object}
    COMMAND ${HUEZA_ROUTE_AS} --32 --fatal-warnings -I ${CMAKE_SOURCE_DIR}/src/platform/dos ${source} -o ${object}
    DEPENDS ${source} ${CMAKE_SOURCE_DIR}/src/platform/dos/Dos.inc
    COMMENT "16-bit route: assembling ${name}"
    VERBATIM)
  set(${out} ${${out}} ${object} PARENT_SCOPE)
endfunction()

set(route_helpers)
hueza_route_assembly(${CMAKE_SOURCE_DIR}/src/platform/dos/v30/Helpers.S route_helpers)

if(HUEZA_TESTS)
  # Small functions through the route, run on the CPU emulator against the same built for the host.
  set(cases ${CMAKE_SOURCE_DIR}/tests/v30/route_cases.cpp)
  set(route_objects)
  hueza_route_object(${cases} route_objects)
  hueza_route_assembly(${CMAKE_SOURCE_DIR}/tests/v30/route_start.S route_objects)
  list(APPEND route_objects ${route_helpers})
  set(route_com ${route_dir}/ROUTE.COM)
  add_custom_command(OUTPUT ${route_com} ${route_dir}/ROUTE.elf
    COMMAND ${HUEZA_ROUTE_LD} -m elf_i386 -nostdlib --gc-sections --no-warn-rwx-segments --fatal-warnings
      --defsym=__stack_size=4096 -T ${CMAKE_SOURCE_DIR}/src/platform/dos/hueza.ld -o ${route_dir}/ROUTE.elf
      ${route_objects}
    COMMAND ${HUEZA_ROUTE_OBJCOPY} -O binary -j .text -j .rodata -j .data ${route_dir}/ROUTE.elf ${route_com}
    DEPENDS ${route_objects} ${CMAKE_SOURCE_DIR}/src/platform/dos/hueza.ld
    COMMENT "16-bit route: linking the cases"
    VERBATIM)
  add_custom_target(hueza_route_cases ALL DEPENDS ${route_com})
  add_executable(hueza-route-cases-host ${cases} ${CMAKE_SOURCE_DIR}/tests/v30/route_host.cpp)

  add_test(NAME V30Route.Translator COMMAND ${HUEZA_ROUTE_PYTHON} ${CMAKE_SOURCE_DIR}/tests/v30/translator_test.py)
  find_program(HUEZA_ROUTE_BED_PYTHON NAMES python3 PATHS /usr/bin NO_DEFAULT_PATH)
  if(HUEZA_ROUTE_BED_PYTHON)
    add_test(NAME V30Route.CasesOnUnicorn
      COMMAND ${HUEZA_ROUTE_BED_PYTHON} ${CMAKE_SOURCE_DIR}/tests/v30/route_test.py
        ${route_com} ${route_dir}/ROUTE.elf $<TARGET_FILE:hueza-route-cases-host>)
  endif()
endif()

# HUEZA.COM for the V30 and the 80286: the program folders and platform/dos through the route, with
# the start-up, the machine routines and the helpers in 8086 assembly (src/platform/dos/v30/).
# Runtime.cpp is g++'s inline assembly; Helpers.S and Machine.S stand in for it.
set(v30_dir ${CMAKE_SOURCE_DIR}/src/platform/dos/v30)
file(GLOB HUEZA_V30_SOURCES CONFIGURE_DEPENDS ${program_globs})
list(APPEND HUEZA_V30_SOURCES ${CMAKE_SOURCE_DIR}/src/platform/dos/DosConsole.cpp ${CMAKE_SOURCE_DIR}/src/main_dos.cpp)
set(v30_objects)
foreach(source ${HUEZA_V30_SOURCES})
  hueza_route_object(${source} v30_objects)
endforeach()
set(v30_machine)
foreach(source Start.S Machine.S)
  hueza_route_assembly(${v30_dir}/${source} v30_machine)
endforeach()
list(APPEND v30_objects ${v30_machine} ${route_helpers})

set(HUEZA_V30_STACK_BYTES 20480)
set(HUEZA_V30_COM ${CMAKE_BINARY_DIR}/HUEZA.COM)
set(HUEZA_V30_ELF ${route_dir}/HUEZA.elf)
add_custom_command(OUTPUT ${HUEZA_V30_COM} ${HUEZA_V30_ELF}
  COMMAND ${HUEZA_ROUTE_LD} -m elf_i386 -nostdlib --gc-sections --no-warn-rwx-segments --fatal-warnings
    --defsym=__stack_size=${HUEZA_V30_STACK_BYTES}
    -T ${CMAKE_SOURCE_DIR}/src/platform/dos/hueza.ld -Map=${route_dir}/HUEZA.map -o ${HUEZA_V30_ELF} ${v30_objects}
  COMMAND ${HUEZA_ROUTE_OBJCOPY} -O binary -j .text -j .rodata -j .init_array -j .data ${HUEZA_V30_ELF} ${HUEZA_V30_COM}
  COMMAND ${CMAKE_COMMAND} -DCOM=${HUEZA_V30_COM} -DELF=${HUEZA_V30_ELF} -DNM=${CMAKE_NM} -DSTACK=${HUEZA_V30_STACK_BYTES}
    -DLIMIT=32768 -DSTRICT=ON -P ${CMAKE_SOURCE_DIR}/cmake/HuezaComSize.cmake
  DEPENDS ${v30_objects} ${CMAKE_SOURCE_DIR}/src/platform/dos/hueza.ld ${CMAKE_SOURCE_DIR}/cmake/HuezaComSize.cmake
  COMMENT "16-bit route: linking HUEZA.COM for the V30"
  VERBATIM)
add_custom_target(hueza_com_v30 ALL DEPENDS ${HUEZA_V30_COM})

if(HUEZA_TESTS)
  # The start-up probe (tests/dos/startup_probe.cpp) through the route, on the V30 start-up.
  set(v30_probe_objects)
  hueza_route_object(${CMAKE_SOURCE_DIR}/tests/dos/startup_probe.cpp v30_probe_objects)
  set(v30_probe ${route_dir}/PROBE.COM)
  add_custom_command(OUTPUT ${v30_probe}
    COMMAND ${HUEZA_ROUTE_LD} -m elf_i386 -nostdlib --gc-sections --no-warn-rwx-segments --fatal-warnings
      --defsym=__stack_size=${HUEZA_V30_STACK_BYTES} -T ${CMAKE_SOURCE_DIR}/src/platform/dos/hueza.ld
      -o ${route_dir}/PROBE.elf ${v30_machine} ${v30_probe_objects} ${route_helpers}
    COMMAND ${HUEZA_ROUTE_OBJCOPY} -O binary -j .text -j .rodata -j .init_array -j .data ${route_dir}/PROBE.elf ${v30_probe}
    DEPENDS ${v30_probe_objects} ${v30_machine} ${route_helpers} ${CMAKE_SOURCE_DIR}/src/platform/dos/hueza.ld
    COMMENT "16-bit route: the start-up probe"
    VERBATIM)
  add_custom_target(hueza_com_v30_probe ALL DEPENDS ${v30_probe})
endif()

if(HUEZA_TESTS AND HUEZA_ROUTE_BED_PYTHON AND TARGET hueza_com_probe)
  # The whole program on the CPU emulator bed, the same tests as today's build, and every run's
  # recording equal to that build's.
  add_test(NAME V30Bed.HuezaComOnUnicorn
    COMMAND ${CMAKE_SOURCE_DIR}/tests/v30/same_runs.sh ${HUEZA_ROUTE_BED_PYTHON}
      ${HUEZA_V30_COM} ${HUEZA_V30_ELF} ${HUEZA_COM_386} ${HUEZA_COM_386_ELF}
      $<TARGET_FILE:hueza> $<TARGET_FILE:make-target> ${v30_probe} ${CMAKE_BINARY_DIR}/dos/PROBE.COM)
  set_tests_properties(V30Bed.HuezaComOnUnicorn PROPERTIES TIMEOUT 300)
  # A value step within a PC-98 frame and an item move within 50 ms on an 8 MHz V30.
  add_test(NAME V30Bed.FastOnAn8MHzV30
    COMMAND ${HUEZA_ROUTE_BED_PYTHON} ${CMAKE_SOURCE_DIR}/tests/v30/speed_test.py
      ${HUEZA_V30_COM} ${HUEZA_V30_ELF} $<TARGET_FILE:make-target>)
endif()

if(HUEZA_TESTS)
  # Every instruction of its code within the 80186's set; the same check must find today's 386 code.
  add_test(NAME V30Bed.OnlyThe80186sInstructions
    COMMAND ${HUEZA_ROUTE_PYTHON} ${CMAKE_SOURCE_DIR}/tests/v30/check_8086.py ${HUEZA_V30_ELF})
  if(TARGET hueza_com)
    add_test(NAME V30Bed.TheCheckFindsThe386Build
      COMMAND ${HUEZA_ROUTE_PYTHON} ${CMAKE_SOURCE_DIR}/tests/v30/check_8086.py ${HUEZA_COM_386_ELF})
    set_tests_properties(V30Bed.TheCheckFindsThe386Build PROPERTIES WILL_FAIL TRUE)
  endif()
endif()

# The V30 build is the HUEZA.COM the kit carries and the PC-98 emulator runs: it runs on every PC-98.
if(TARGET hueza_com)
  set(HUEZA_COM ${HUEZA_V30_COM})
  set(HUEZA_COM_ELF ${HUEZA_V30_ELF})
  add_dependencies(hueza_com hueza_com_v30)  # what waits for HUEZA.COM waits for this one
endif()
