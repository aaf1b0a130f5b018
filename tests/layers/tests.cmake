# tools/check-layers, the build's layer check, catching what it must on small
# trees and libraries under the build's own rules.
add_test(NAME layers.check
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/run.py ${CMAKE_SOURCE_DIR}/tools/check-layers
          ${CMAKE_BINARY_DIR}/layers.conf ${CMAKE_CXX_COMPILER} ${CMAKE_AR})
set_tests_properties(layers.check PROPERTIES TIMEOUT 60)
