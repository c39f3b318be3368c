# HUEZA.COM in DOSBox-X's PC-98 mode (npm package "emulators", fetched by tools/fetch-emulator
# into a cache outside the repository), on FAT floppy images made with dosfstools and mtools.
# Included by tests/CMakeLists.txt once the project is read; HUEZA_COM (the built file) comes
# from cmake/HuezaCom.cmake.
set(pc98_src ${CMAKE_CURRENT_LIST_DIR})
set(pc98_out ${CMAKE_BINARY_DIR}/tests/pc98)

# The host build in a pty with named keys: what the PC-98 runs are held against.
find_package(PkgConfig REQUIRED)
pkg_check_modules(PC98_VTERM REQUIRED IMPORTED_TARGET vterm)
add_executable(host-keys ${pc98_src}/host_keys.cpp)
set_target_properties(host-keys PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${pc98_out})
target_include_directories(host-keys PRIVATE ${pc98_src}/..)
target_link_libraries(host-keys PRIVATE hueza_platform PkgConfig::PC98_VTERM util)
target_compile_definitions(host-keys PRIVATE HUEZA_BINARY="$<TARGET_FILE:hueza>")
add_dependencies(host-keys hueza)

# Small .COM helpers: the stand-in companion customiser that [C] runs, one that changes directory,
# a snapshot of text VRAM at a key wait and one of the screen as it is.
set(pc98_helpers)
foreach(helper VOVAZU2 VRAMSNAP CDSUB VRAMNOW)
  string(TOLOWER ${helper} source)
  add_custom_command(OUTPUT ${pc98_out}/${helper}.COM
    COMMAND as --32 ${pc98_src}/${source}.s -o ${source}.o
    COMMAND ld -m elf_i386 -nostdlib -Ttext=0x100 -e _start --oformat=binary ${source}.o -o ${helper}.COM
    DEPENDS ${pc98_src}/${source}.s
    WORKING_DIRECTORY ${pc98_out}
    COMMENT "Assembling ${helper}.COM")
  list(APPEND pc98_helpers ${pc98_out}/${helper}.COM)
endforeach()
add_custom_target(pc98_helpers ALL DEPENDS ${pc98_helpers})

# The kit's disk images too, where the build makes them.
set(kit_args)
if(TARGET dist)
  set(kit_args --kit ${HUEZA_DIST_DIR})
endif()
add_test(NAME DosEmulator.HuezaComInPc98Mode
  COMMAND ${pc98_src}/run-tests
    --com ${HUEZA_COM} --hueza $<TARGET_FILE:hueza> --make-target $<TARGET_FILE:make-target>
    --host-keys $<TARGET_FILE:host-keys> --helpers ${pc98_out} --work ${pc98_out}/runs ${kit_args})
# The first run downloads about 210 MB.
set_tests_properties(DosEmulator.HuezaComInPc98Mode PROPERTIES TIMEOUT 600)

# The V30 build of HUEZA.COM (cmake/HuezaComV30.cmake) at the V30's instruction set and at the
# 286's: the same cases and the kit's images, less the case about the 386 build's CPU check; the 386
# build fails them all. That build, kept beside, still refuses a 286 with its message.
if(HUEZA_V30_COM)
  foreach(cpu 80186 286)
    add_test(NAME DosEmulator.V30HuezaComAt${cpu}
      COMMAND ${pc98_src}/run-tests --cputype ${cpu}
        --com ${HUEZA_V30_COM} --hueza $<TARGET_FILE:hueza> --make-target $<TARGET_FILE:make-target>
        --host-keys $<TARGET_FILE:host-keys> --helpers ${pc98_out} --work ${pc98_out}/runs-${cpu} ${kit_args})
    set_tests_properties(DosEmulator.V30HuezaComAt${cpu} PROPERTIES TIMEOUT 600)
  endforeach()
  add_test(NAME DosEmulator.Huezacom386RefusesA286
    COMMAND ${pc98_src}/run-tests
      --com ${HUEZA_COM_386} --hueza $<TARGET_FILE:hueza> --make-target $<TARGET_FILE:make-target>
      --host-keys $<TARGET_FILE:host-keys> --helpers ${pc98_out} --work ${pc98_out}/runs-386 cpu286)
  set_tests_properties(DosEmulator.Huezacom386RefusesA286 PROPERTIES TIMEOUT 600)
endif()

# The host build's save into a PC-98 hard-disk image (.hdi), then HUEZA.COM from the kit's floppy
# on that image in the PC-98: its screen and the file's date as the host build left them. Skipped,
# with the reason, where the emulator cannot be fetched; like the other, it may be the one that downloads it.
add_test(NAME DosEmulator.HostSaveIntoHdiSeenByHuezaCom
  COMMAND ${pc98_src}/run-tests --skip-without-emulator --driver hdi_test.cjs
    --com ${HUEZA_COM} --hueza $<TARGET_FILE:hueza> --host-keys $<TARGET_FILE:host-keys> --target ${DEMO_TARGET}
    --helpers ${pc98_out} --work ${pc98_out}/runs ${kit_args})
set_tests_properties(DosEmulator.HostSaveIntoHdiSeenByHuezaCom PROPERTIES TIMEOUT 600 SKIP_RETURN_CODE 77)

# The same with the disk as dd dumps it (no header): the host finds its geometry from the table and
# the boot sector, DOSBox-X is given it with imgmount -size.
add_test(NAME DosEmulator.HostSaveIntoRawDiskSeenByHuezaCom
  COMMAND ${pc98_src}/run-tests --skip-without-emulator --driver hdi_test.cjs
    --com ${HUEZA_COM} --hueza $<TARGET_FILE:hueza> --host-keys $<TARGET_FILE:host-keys> --target ${DEMO_TARGET}
    --helpers ${pc98_out} --work ${pc98_out}/runs ${kit_args} --kind raw)
set_tests_properties(DosEmulator.HostSaveIntoRawDiskSeenByHuezaCom PROPERTIES TIMEOUT 600 SKIP_RETURN_CODE 77)
# The same for a 2HD floppy in T98-Next's NFD r0, which DOSBox-X mounts by its content.
add_test(NAME DosEmulator.HostSaveIntoNfdSeenByHuezaCom
  COMMAND ${pc98_src}/run-tests --skip-without-emulator --driver hdi_test.cjs
    --com ${HUEZA_COM} --hueza $<TARGET_FILE:hueza> --host-keys $<TARGET_FILE:host-keys> --target ${DEMO_TARGET}
    --helpers ${pc98_out} --work ${pc98_out}/runs --kind nfd ${kit_args})
set_tests_properties(DosEmulator.HostSaveIntoNfdSeenByHuezaCom PROPERTIES TIMEOUT 600 SKIP_RETURN_CODE 77)
