# The CI-sized fuzz run: fuzz/run.sh builds the libFuzzer targets with clang++
# into build/fuzz (fuzz.build), then each target runs over its seed corpus,
# regression cases included, for its share of the time (fuzz.NAME).
find_program(FUZZ_CLANGXX NAMES clang++ clang++-14)
file(GLOB FUZZ_LIBFUZZER /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a)
if(FUZZ_CLANGXX AND FUZZ_LIBFUZZER)
  set(FUZZ_RUN ${CMAKE_SOURCE_DIR}/fuzz/run.sh)
  add_test(NAME fuzz.build COMMAND ${FUZZ_RUN} --build-only)
  set_tests_properties(fuzz.build PROPERTIES FIXTURES_SETUP fuzz_build TIMEOUT 900)
  file(GLOB FUZZ_TARGETS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/fuzz/targets/*.cpp)
  foreach(src ${FUZZ_TARGETS})
    get_filename_component(name ${src} NAME_WE)
    # Each target's share of the time is run.sh's (fuzz/README.md).
    add_test(NAME fuzz.${name} COMMAND ${FUZZ_RUN} --no-build ${name})
    set_tests_properties(fuzz.${name} PROPERTIES FIXTURES_REQUIRED fuzz_build TIMEOUT 300)
  endforeach()
else()
  message(STATUS "fuzz targets skipped: they need clang++ and libFuzzer (libclang-rt-14-dev)")
endif()
