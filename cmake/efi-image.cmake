# Shell.efi and the test applications, for one architecture.
set(EFI_COMPILE_OPTIONS
  -ffreestanding -nostdlibinc -fno-exceptions -fno-rtti -fshort-wchar
  -fno-threadsafe-statics -fno-stack-protector -mno-stack-arg-probe
  -mgeneral-regs-only -fno-unwind-tables -fno-asynchronous-unwind-tables
  -ffunction-sections -fdata-sections
  -Wall -Wextra -Wno-unused-parameter -Werror=return-type -Werror=global-constructors -Werror=unused-result)
# The optimisation level, set here: this toolchain leaves CMake's per-build-type
# flags empty, which would mean -O0. -Os: a tenth smaller than -O2 and as fast
# within the benchmarks' noise (-DEFI_OPT_LEVEL=-O2 to compare). Debug (the
# efi-*-debug presets) is for stepping: -O0, DWARF kept in the image.
# tools/check-image reads the level back from the compile commands.
if(NOT EFI_OPT_LEVEL)
  set(EFI_OPT_LEVEL -Os)
endif()
list(APPEND EFI_COMPILE_OPTIONS
  $<$<CONFIG:Debug>:-O0> $<$<CONFIG:Debug>:-g> $<$<CONFIG:Debug>:-gdwarf>
  $<$<NOT:$<CONFIG:Debug>>:${EFI_OPT_LEVEL}>)
if(EFI_ARCH STREQUAL "x64")
  list(APPEND EFI_COMPILE_OPTIONS -mno-red-zone)
  set(EFI_MACHINE x64)
else()
  set(EFI_MACHINE x86)
endif()

function(shell_efi_library name)
  add_library(${name} STATIC ${ARGN})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR} ${STRING_INCLUDE_DIR})
  target_compile_options(${name} PUBLIC ${EFI_COMPILE_OPTIONS})
  target_compile_definitions(${name} PUBLIC SHELL_EFI_IMAGE=1)
endfunction()

# The layers; SHELL_IMAGE_LIBS lists them callers first, the runtime last.
find_program(EFI_LLVM_NM NAMES llvm-nm llvm-nm-14 REQUIRED)
shell_layers(RUNTIME NM ${EFI_LLVM_NM}
  OPTIONS ${EFI_COMPILE_OPTIONS} DEFINITIONS SHELL_EFI_IMAGE=1
  LIBS_VAR SHELL_IMAGE_LIBS STAMPS_VAR SHELL_LAYER_STAMPS)

set(EFI_LINK_FLAGS /nologo /subsystem:efi_application /entry:EfiMain /nodefaultlib
  /machine:${EFI_MACHINE} /opt:ref /opt:icf /merge:.rdata=.data /dynamicbase /fixed:no $<IF:$<CONFIG:Debug>,/debug:dwarf,/debug:none>)

# Links objects and libraries into a PE image and checks it: no imports, no
# unresolved symbols (lld-link fails on those), no static constructors.
# SUBSYSTEM (default efi_application) may name efi_boot_service_driver.
function(shell_efi_image name out)
  set(options)
  cmake_parse_arguments(ARG "" "SUBSYSTEM" "OBJECTS;LIBS;DEPENDS" ${ARGN})
  set(link_flags ${EFI_LINK_FLAGS})
  set(subsystem efi_application)
  if(ARG_SUBSYSTEM)
    set(subsystem ${ARG_SUBSYSTEM})
    list(TRANSFORM link_flags REPLACE "^/subsystem:.*" "/subsystem:${subsystem}")
  endif()
  add_custom_command(OUTPUT ${out}
    COMMAND ${EFI_LLD_LINK} ${link_flags} /out:${out} ${ARG_OBJECTS} ${ARG_LIBS}
    COMMAND ${CMAKE_SOURCE_DIR}/tools/check-image ${out} ${subsystem}
      ${CMAKE_BINARY_DIR}/compile_commands.json $<CONFIG>
    DEPENDS ${ARG_LIBS} ${ARG_DEPENDS} ${CMAKE_SOURCE_DIR}/tools/check-image
    COMMAND_EXPAND_LISTS VERBATIM
    COMMENT "Linking ${out}")
  add_custom_target(${name} ALL DEPENDS ${out})
endfunction()

# The shell, from every layer, once the layer check has passed. The list is
# also written out (Shell.libs) for links made outside the build (bench/run).
set(shell_libs "")
foreach(lib ${SHELL_IMAGE_LIBS})
  list(APPEND shell_libs $<TARGET_FILE:${lib}>)
endforeach()
file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/Shell.libs CONTENT "$<JOIN:${shell_libs},\n>\n")
shell_efi_image(shell_efi ${CMAKE_BINARY_DIR}/Shell.efi LIBS ${shell_libs} DEPENDS ${SHELL_LAYER_STAMPS})
add_dependencies(shell_efi ${SHELL_IMAGE_LIBS} layer_check)

# Test applications, for the host platform of each width.
file(GLOB TEST_APP_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/apps/*.cpp)
foreach(src ${TEST_APP_SOURCES})
  get_filename_component(app ${src} NAME_WE)
  shell_efi_library(app_${app} ${src})
  # tests/apps/*_driver.cpp become boot-service drivers.
  set(subsystem efi_application)
  if(app MATCHES "_driver$")
    set(subsystem efi_boot_service_driver)
  endif()
  shell_efi_image(app_${app}_efi ${CMAKE_BINARY_DIR}/apps/${app}.efi SUBSYSTEM ${subsystem}
    LIBS $<TARGET_FILE:app_${app}> $<TARGET_FILE:utility> $<TARGET_FILE:runtime>)
  add_dependencies(app_${app}_efi app_${app} utility runtime)
  # Each driver also comes in PCI option-ROM files (loadpcirom's tests): plain,
  # compressed, and behind a legacy image.
  if(app MATCHES "_driver$")
    set(efi ${CMAKE_BINARY_DIR}/apps/${app}.efi)
    set(roms ${CMAKE_BINARY_DIR}/apps/${app}.rom ${CMAKE_BINARY_DIR}/apps/${app}_compressed.rom
      ${CMAKE_BINARY_DIR}/apps/${app}_chain.rom)
    set(tool ${CMAKE_SOURCE_DIR}/tools/pci-rom.py)
    add_custom_command(OUTPUT ${roms}
      COMMAND ${Python3_EXECUTABLE} ${tool} ${efi} ${CMAKE_BINARY_DIR}/apps/${app}.rom
      COMMAND ${Python3_EXECUTABLE} ${tool} --compress ${efi} ${CMAKE_BINARY_DIR}/apps/${app}_compressed.rom
      COMMAND ${Python3_EXECUTABLE} ${tool} --legacy-first ${efi} ${CMAKE_BINARY_DIR}/apps/${app}_chain.rom
      DEPENDS ${efi} ${tool}
      VERBATIM
      COMMENT "Wrapping ${app}.efi in option-ROM files")
    add_custom_target(app_${app}_rom ALL DEPENDS ${roms})
    add_dependencies(app_${app}_rom app_${app}_efi)
  endif()
endforeach()
