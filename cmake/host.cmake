# Host platform: the simulated firmware, shell-host, and every test.
include(ExternalProject)
enable_testing()

option(SHELL_SANITIZE "Build the host platform with AddressSanitizer and UBSan" ON)
set(SANITIZE_FLAGS "")
if(SHELL_SANITIZE)
  set(SANITIZE_FLAGS -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
endif()
add_compile_options(-Wall -Wextra -Wno-unused-parameter -g ${SANITIZE_FLAGS})
add_link_options(${SANITIZE_FLAGS})

# The x64 image that shell-host runs, built as a sub-build with the cross toolchain.
set(EFI_X64_DIR ${CMAKE_BINARY_DIR}/efi-x64)
set(SHELL_EFI_X64 ${EFI_X64_DIR}/Shell.efi)
set(SHELL_EFI_APPS_DIR ${EFI_X64_DIR}/apps)
ExternalProject_Add(efi_x64
  SOURCE_DIR ${CMAKE_SOURCE_DIR}
  BINARY_DIR ${EFI_X64_DIR}
  CMAKE_GENERATOR Ninja
  CMAKE_ARGS -DCMAKE_TOOLCHAIN_FILE=${CMAKE_SOURCE_DIR}/cmake/efi-toolchain.cmake
             -DSHELL_TARGET=efi -DEFI_ARCH=x64 -DCMAKE_BUILD_TYPE=MinSizeRel
  BUILD_ALWAYS ON
  INSTALL_COMMAND ""
  USES_TERMINAL_BUILD ON)

# The image's own code compiled for the host, so unit tests can call it directly.
add_library(shell_image_host STATIC ${IMAGE_BASE_SOURCES} ${IMAGE_REST_SOURCES} ${STRING_SOURCES}
  ${CMAKE_SOURCE_DIR}/cmake/empty.cpp)
target_include_directories(shell_image_host PUBLIC ${CMAKE_SOURCE_DIR} ${STRING_INCLUDE_DIR})
target_compile_options(shell_image_host PRIVATE -fno-exceptions -fno-rtti -fshort-wchar)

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
