# Host platform: the simulated firmware, shell-host, and every test.
enable_testing()

option(SHELL_SANITIZE "Build the host platform with AddressSanitizer and UBSan" ON)
set(SANITIZE_FLAGS "")
if(SHELL_SANITIZE)
  set(SANITIZE_FLAGS -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
endif()
# The width of the platform, and so of the image it runs: x64, or ia32 (a
# 32-bit program that runs the IA32 image; the host-ia32 preset).
set(SHELL_HOST_ARCH x64 CACHE STRING "x64 or ia32")
set_property(CACHE SHELL_HOST_ARCH PROPERTY STRINGS x64 ia32)
set(ARCH_FLAGS "")
if(SHELL_HOST_ARCH STREQUAL "ia32")
  # The image keeps the stack 4-byte aligned, as the IA32 convention has it;
  # host code it calls must not count on more (ASan's stack frames do).
  set(ARCH_FLAGS -m32 -mincoming-stack-boundary=2)
  # UINT64 is 8-byte aligned for firmware records (uefi/base.h); the host's
  # containers of it need no such layout.
  list(APPEND ARCH_FLAGS -Wno-ignored-attributes)
  # Disk images past 2 GiB and file times past 2038, as on the 64-bit host.
  list(APPEND ARCH_FLAGS -D_FILE_OFFSET_BITS=64 -D_TIME_BITS=64)
elseif(NOT SHELL_HOST_ARCH STREQUAL "x64")
  message(FATAL_ERROR "SHELL_HOST_ARCH must be x64 or ia32")
endif()
add_compile_options(-Wall -Wextra -Wno-unused-parameter -Werror=unused-result -g ${ARCH_FLAGS} ${SANITIZE_FLAGS})
add_link_options(${ARCH_FLAGS} ${SANITIZE_FLAGS})

# The image that shell-host runs: the efi-x64 (or efi-ia32) preset's own
# build, so the image is built once. Configured by the preset when it is not yet.
set(EFI_IMAGE_DIR ${CMAKE_SOURCE_DIR}/build/efi-${SHELL_HOST_ARCH})
set(SHELL_EFI_IMAGE ${EFI_IMAGE_DIR}/Shell.efi)
set(SHELL_EFI_APPS_DIR ${EFI_IMAGE_DIR}/apps)
set(SHELL_EFI_X64 ${SHELL_EFI_IMAGE})
add_custom_target(efi_${SHELL_HOST_ARCH} ALL
  COMMAND sh -c "[ -f '${EFI_IMAGE_DIR}/build.ninja' ] || '${CMAKE_COMMAND}' --preset efi-${SHELL_HOST_ARCH} >/dev/null"
  COMMAND ${CMAKE_COMMAND} --build ${EFI_IMAGE_DIR}
  WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
  USES_TERMINAL VERBATIM
  COMMENT "Building the efi-${SHELL_HOST_ARCH} preset (${EFI_IMAGE_DIR})")

# The image's own code compiled for the host, a library per layer as in the
# image, so unit tests can call it directly; shell_image_host links them all.
# The host platform's library (below) is checked with them.
# (The x64 build alone: it checks the layers for both widths.)
if(SHELL_HOST_ARCH STREQUAL "x64")
  shell_layers(NM ${CMAKE_NM} OPTIONS -fno-exceptions -fno-rtti -fshort-wchar LIBS_VAR SHELL_IMAGE_LIBS
    HOST_LIBRARY hostfw)
  add_library(shell_image_host INTERFACE)
  target_link_libraries(shell_image_host INTERFACE ${SHELL_IMAGE_LIBS})
endif()

# The simulated firmware.
file(GLOB_RECURSE HOSTFW_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/host/*.cpp)
file(GLOB_RECURSE HOST_MAIN_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/host/main/*.cpp)
if(HOST_MAIN_SOURCES)
  list(REMOVE_ITEM HOSTFW_SOURCES ${HOST_MAIN_SOURCES})
endif()
find_package(Threads REQUIRED)
add_library(hostfw STATIC ${HOSTFW_SOURCES} ${CMAKE_SOURCE_DIR}/cmake/empty.cpp)
target_include_directories(hostfw PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(hostfw PUBLIC Threads::Threads ${CMAKE_DL_LIBS})
target_compile_definitions(hostfw PUBLIC
  SHELL_EFI_IMAGE_PATH="${SHELL_EFI_IMAGE}" SHELL_EFI_APPS_DIR="${SHELL_EFI_APPS_DIR}"
  SHELL_HOST_DEFAULT_MACHINE="${CMAKE_SOURCE_DIR}/host/machines/default.toml"
  SHELL_HOST_MACHINES_DIR="${CMAKE_SOURCE_DIR}/host/machines"
  # The TOML parser (machine files) is compiled once, in machine_file.cpp.
  TOML_HEADER_ONLY=0)

if(HOST_MAIN_SOURCES)
  add_executable(shell-host ${HOST_MAIN_SOURCES})
  target_link_libraries(shell-host PRIVATE hostfw)
  add_dependencies(shell-host efi_${SHELL_HOST_ARCH})
  # --arch runs the program of the other width, from its preset's build.
  target_compile_definitions(shell-host PRIVATE SHELL_HOST_ARCH="${SHELL_HOST_ARCH}"
    SHELL_HOST_PROGRAM_X64="${CMAKE_SOURCE_DIR}/build/host/shell-host"
    SHELL_HOST_PROGRAM_IA32="${CMAKE_SOURCE_DIR}/build/host-ia32/shell-host")
endif()

# The 32-bit build is the platform and shell-host alone: the x64 build holds
# the unit tests and registers every test, those of this build among them.
if(SHELL_HOST_ARCH STREQUAL "ia32")
  return()
endif()
target_compile_definitions(hostfw PUBLIC SHELL_EFI_X64_PATH="${SHELL_EFI_X64}")

# Unit tests: one GoogleTest binary for the whole tree.
find_package(GTest REQUIRED)
include(GoogleTest)
file(GLOB_RECURSE UNIT_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/*_test.cpp)
if(UNIT_TEST_SOURCES)
  add_executable(unit_tests ${UNIT_TEST_SOURCES})
  target_link_libraries(unit_tests PRIVATE shell_image_host hostfw GTest::gtest_main)
  find_package(Python3 COMPONENTS Interpreter)
  target_compile_definitions(unit_tests PRIVATE
    TESTS_SOURCE_DIR="${CMAKE_SOURCE_DIR}/tests"
    STRPKG_TOOL="${CMAKE_SOURCE_DIR}/tools/strpkg.py"
    PYTHON3_EXECUTABLE="${Python3_EXECUTABLE}")
  add_dependencies(unit_tests efi_x64)
  # Each build tree's tests keep their files in a folder of their own: two
  # trees tested at once must not share fixture files by name.
  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/test-tmp)
  gtest_discover_tests(unit_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120
    ENVIRONMENT "TEST_TMPDIR=${CMAKE_BINARY_DIR}/test-tmp/")
endif()

# The 32-bit platform (host-ia32 preset) that the IA32 tests run, through
# shell-host --arch ia32: brought up to date, with the IA32 image, before them.
# It builds the efi-ia32 preset too, so it waits for the QEMU tests' build of it.
set(SHELL_EFI_APPS_DIR_x64 ${SHELL_EFI_APPS_DIR})
set(SHELL_EFI_APPS_DIR_ia32 ${CMAKE_SOURCE_DIR}/build/efi-ia32/apps)
add_test(NAME host.build.ia32
  COMMAND sh -c "{ [ -f build/host-ia32/build.ninja ] || '${CMAKE_COMMAND}' --preset host-ia32 >/dev/null; } && '${CMAKE_COMMAND}' --build --preset host-ia32"
  WORKING_DIRECTORY ${CMAKE_SOURCE_DIR})
set_tests_properties(host.build.ia32 PROPERTIES FIXTURES_SETUP host_ia32 FIXTURES_REQUIRED qemu_ia32_image
  TIMEOUT 300)

# Script-driven tests (end-to-end, QEMU smoke) register themselves here.
file(GLOB TEST_CMAKE_FILES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/*/tests.cmake
  ${CMAKE_SOURCE_DIR}/tests/*/*/tests.cmake)
foreach(f ${TEST_CMAKE_FILES})
  include(${f})
endforeach()
