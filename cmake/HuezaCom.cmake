# HUEZA.COM for MS-DOS on the PC-98 with a 386: the program folders, unchanged, with platform/dos,
# built by g++ as 16-bit real-mode code (-m16) and linked into a tiny-model .COM. Made whenever the
# 16-bit toolchain is there; otherwise skipped with a message. The V30 build (HuezaComV30.cmake)
# takes its place as the kit's HUEZA.COM where clang-14 is there; this one stays as dos/HUEZA386.COM.

find_program(HUEZA_DOS_CXX NAMES g++)
find_program(HUEZA_DOS_AS NAMES as)
find_program(HUEZA_DOS_LD NAMES ld ld.bfd)
find_program(HUEZA_DOS_OBJCOPY NAMES objcopy)

set(HUEZA_DOS_FLAGS -std=c++20 -m16 -march=i386 -mtune=i386 -Os -ffreestanding -fno-exceptions -fno-rtti
  -fno-threadsafe-statics -fno-asynchronous-unwind-tables -fno-unwind-tables -fno-pic -fno-pie
  -fno-stack-protector -fcf-protection=none -mno-sse -mno-mmx -mno-80387 -mpreferred-stack-boundary=2
  -ffunction-sections -fdata-sections -fno-builtin -fno-delete-null-pointer-checks --param=min-pagesize=0
  # the run-time's own loops must not turn into calls of themselves
  -fno-tree-loop-distribute-patterns
  # small results (a count with its error, a string_view) come back in registers, not through memory
  -freg-struct-return
  -Wall -Wextra -Wpedantic -Wshadow -Wconversion)
if(NOT DEFINED HUEZA_WERROR OR HUEZA_WERROR)
  list(APPEND HUEZA_DOS_FLAGS -Werror)
endif()

set(HUEZA_COM_AVAILABLE OFF)
if(HUEZA_DOS_CXX AND HUEZA_DOS_AS AND HUEZA_DOS_LD AND HUEZA_DOS_OBJCOPY)
  # -m16 with the libstdc++ headers the program uses needs g++-multilib.
  set(probe ${CMAKE_BINARY_DIR}/dos/probe.cpp)
  file(WRITE ${probe} "#include <array>\n#include <cstdint>\n#include <string_view>\nstd::array<uint8_t, 2> a{};\n")
  execute_process(COMMAND ${HUEZA_DOS_CXX} ${HUEZA_DOS_FLAGS} -c ${probe} -o ${probe}.o
    RESULT_VARIABLE probe_result OUTPUT_QUIET ERROR_QUIET)
  if(probe_result EQUAL 0)
    set(HUEZA_COM_AVAILABLE ON)
  endif()
endif()

if(NOT HUEZA_COM_AVAILABLE)
  message(STATUS "HUEZA.COM: skipped, no 16-bit toolchain (needs g++ with -m16, g++-multilib, binutils)")
  return()
endif()
message(STATUS "HUEZA.COM: 16-bit toolchain found (${HUEZA_DOS_CXX})")

set(dos_dir ${CMAKE_SOURCE_DIR}/src/platform/dos)
file(GLOB HUEZA_COM_SOURCES CONFIGURE_DEPENDS ${program_globs} ${dos_dir}/*.cpp ${CMAKE_SOURCE_DIR}/src/main_dos.cpp)
file(GLOB HUEZA_COM_ASSEMBLY CONFIGURE_DEPENDS ${dos_dir}/*.S)

set(objects)
foreach(source ${HUEZA_COM_SOURCES})
  file(RELATIVE_PATH name ${CMAKE_SOURCE_DIR}/src ${source})
  string(REPLACE "/" "_" name ${name})
  set(object ${CMAKE_BINARY_DIR}/dos/${name}.o)
  add_custom_command(OUTPUT ${object}
    COMMAND ${HUEZA_DOS_CXX} ${HUEZA_DOS_FLAGS} -I${CMAKE_SOURCE_DIR}/src -MD -MF ${object}.d -c ${source} -o ${object}
    DEPENDS ${source}
    DEPFILE ${object}.d
    COMMENT "HUEZA.COM: compiling ${name}"
    VERBATIM)
  list(APPEND objects ${object})
endforeach()
foreach(source ${HUEZA_COM_ASSEMBLY})
  get_filename_component(name ${source} NAME)
  set(object ${CMAKE_BINARY_DIR}/dos/${name}.o)
  add_custom_command(OUTPUT ${object}
    COMMAND ${HUEZA_DOS_AS} --32 --fatal-warnings -I ${dos_dir} ${source} -o ${object}
    DEPENDS ${source} ${dos_dir}/Dos.inc
    COMMENT "HUEZA.COM: assembling ${name}"
    VERBATIM)
  list(APPEND objects ${object})
endforeach()

# The stack below the program's memory; the run on the CPU emulator measures what it uses of it.
set(HUEZA_COM_STACK_BYTES 20480)
set(HUEZA_COM ${CMAKE_BINARY_DIR}/dos/HUEZA386.COM)
set(HUEZA_COM_ELF ${CMAKE_BINARY_DIR}/dos/HUEZA.elf)
add_custom_command(OUTPUT ${HUEZA_COM} ${HUEZA_COM_ELF}
  COMMAND ${HUEZA_DOS_LD} -m elf_i386 -nostdlib --gc-sections --no-warn-rwx-segments --fatal-warnings
    --defsym=__stack_size=${HUEZA_COM_STACK_BYTES}
    -T ${dos_dir}/hueza.ld -Map=${CMAKE_BINARY_DIR}/dos/HUEZA.map -o ${HUEZA_COM_ELF} ${objects}
  COMMAND ${HUEZA_DOS_OBJCOPY} -O binary -j .text -j .rodata -j .init_array -j .data ${HUEZA_COM_ELF} ${HUEZA_COM}
  COMMAND ${CMAKE_COMMAND} -DCOM=${HUEZA_COM} -DELF=${HUEZA_COM_ELF} -DNM=${CMAKE_NM} -DSTACK=${HUEZA_COM_STACK_BYTES}
    -P ${CMAKE_SOURCE_DIR}/cmake/HuezaComSize.cmake
  DEPENDS ${objects} ${dos_dir}/hueza.ld ${CMAKE_SOURCE_DIR}/cmake/HuezaComSize.cmake
  COMMENT "HUEZA.COM: linking"
  VERBATIM)
add_custom_target(hueza_com ALL DEPENDS ${HUEZA_COM})

# HUEZA.COM on a CPU emulator with INT 21h, 18h, DCh, the ports and the PC-98's memory modelled
# (Debian's python3-unicorn, so Debian's own python3). Skipped when unicorn is not installed.
if(HUEZA_TESTS)
  # The start-up alone, with a program whose constructors leave the exit status.
  set(probe_com ${CMAKE_BINARY_DIR}/dos/PROBE.COM)
  set(probe_source ${CMAKE_SOURCE_DIR}/tests/dos/startup_probe.cpp)
  add_custom_command(OUTPUT ${probe_com}
    COMMAND ${HUEZA_DOS_CXX} ${HUEZA_DOS_FLAGS} -c ${probe_source} -o ${CMAKE_BINARY_DIR}/dos/probe.o
    COMMAND ${HUEZA_DOS_LD} -m elf_i386 -nostdlib --gc-sections --no-warn-rwx-segments --fatal-warnings
      --defsym=__stack_size=${HUEZA_COM_STACK_BYTES} -T ${dos_dir}/hueza.ld -o ${CMAKE_BINARY_DIR}/dos/probe.elf ${CMAKE_BINARY_DIR}/dos/Start.S.o
      ${CMAKE_BINARY_DIR}/dos/probe.o
    COMMAND ${HUEZA_DOS_OBJCOPY} -O binary -j .text -j .rodata -j .init_array -j .data
      ${CMAKE_BINARY_DIR}/dos/probe.elf ${probe_com}
    DEPENDS ${probe_source} ${CMAKE_BINARY_DIR}/dos/Start.S.o ${dos_dir}/hueza.ld
    COMMENT "HUEZA.COM: the start-up probe"
    VERBATIM)
  add_custom_target(hueza_com_probe ALL DEPENDS ${probe_com})
  add_dependencies(hueza_com_probe hueza_com)  # Start.S.o is made there

  find_program(HUEZA_DEBIAN_PYTHON NAMES python3 PATHS /usr/bin NO_DEFAULT_PATH)
  if(HUEZA_DEBIAN_PYTHON)
    add_test(NAME DosBed.HuezaComOnUnicorn
      COMMAND ${HUEZA_DEBIAN_PYTHON} ${CMAKE_SOURCE_DIR}/tests/dos/unicorn_test.py
        ${HUEZA_COM} ${HUEZA_COM_ELF} $<TARGET_FILE:hueza> $<TARGET_FILE:make-target> ${probe_com})
    set_tests_properties(DosBed.HuezaComOnUnicorn PROPERTIES TIMEOUT 300)
  endif()
endif()
