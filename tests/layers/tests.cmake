# tools/check-layers, the build's layer check, catching what it must on small
# trees and libraries under the build's own rules.
add_test(NAME layers.check
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/run.py ${CMAKE_SOURCE_DIR}/tools/check-layers
          ${CMAKE_BINARY_DIR}/layers.conf ${CMAKE_CXX_COMPILER} ${CMAKE_AR})
set_tests_properties(layers.check PROPERTIES TIMEOUT 60)

# The image build tracks each source's headers, the generated string ids among
# them: a changed message id must rebuild whoever prints it.
add_test(NAME layers.image_header_deps
  COMMAND sh -c "ninja -C '${EFI_IMAGE_DIR}' -t deps CMakeFiles/commands_level2.dir/commands/level2/vol.cpp.obj | grep -q 'generated/strings/level2_strings.h'")
set_tests_properties(layers.image_header_deps PROPERTIES TIMEOUT 60)
