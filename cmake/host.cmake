# Host platform: the simulated firmware, shell-host, and every test.
enable_testing()

option(SHELL_SANITIZE "Build the host platform with AddressSanitizer and UBSan" ON)
set(SANITIZE_FLAGS "")
if(SHELL_SANITIZE)
  set(SANITIZE_FLAGS -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
endif()
add_compile_options(-Wall -Wextra -Wno-unused-parameter -Werror=unused-result -g ${SANITIZE_FLAGS})
add_link_options(${SANITIZE_FLAGS})

# The x64 image that shell-host runs: the efi-x64 preset's own build, so the
# image is built once. Configured by the preset when it is not yet.
set(EFI_X64_DIR ${CMAKE_SOURCE_DIR}/build/efi-x64)
set(SHELL_EFI_X64 ${EFI_X64_DIR}/Shell.efi)
set(SHELL_EFI_APPS_DIR ${EFI_X64_DIR}/apps)
add_custom_target(efi_x64 ALL
  COMMAND sh -c "[ -f '${EFI_X64_DIR}/build.ninja' ] || '${CMAKE_COMMAND}' --preset efi-x64 >/dev/null"
  COMMAND ${CMAKE_COMMAND} --build ${EFI_X64_DIR}
  WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
  USES_TERMINAL VERBATIM
  COMMENT "Building the efi-x64 preset (${EFI_X64_DIR})")

# The image's own code compiled for the host, a library per layer as in the
# image, so unit tests can call it directly; shell_image_host links them all.
# The host platform's library (below) is checked with them.
shell_layers(NM ${CMAKE_NM} OPTIONS -fno-exceptions -fno-rtti -fshort-wchar LIBS_VAR SHELL_IMAGE_LIBS
  HOST_LIBRARY hostfw)
add_library(shell_image_host INTERFACE)
target_link_libraries(shell_image_host INTERFACE ${SHELL_IMAGE_LIBS})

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
  SHELL_EFI_X64_PATH="${SHELL_EFI_X64}" SHELL_EFI_APPS_DIR="${SHELL_EFI_APPS_DIR}")

if(HOST_MAIN_SOURCES)
  add_executable(shell-host ${HOST_MAIN_SOURCES})
  target_link_libraries(shell-host PRIVATE hostfw)
  add_dependencies(shell-host efi_x64)
endif()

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
  gtest_discover_tests(unit_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120)
endif()

# Script-driven tests (end-to-end, QEMU smoke) register themselves here.
file(GLOB TEST_CMAKE_FILES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/*/tests.cmake
  ${CMAKE_SOURCE_DIR}/tests/*/*/tests.cmake)
foreach(f ${TEST_CMAKE_FILES})
  include(${f})
endforeach()
