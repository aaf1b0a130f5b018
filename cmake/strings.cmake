# HII string packages: every strings/<name>.txt becomes
# generated/strings/<name>_strings.h (ids) and <name>_strings.cpp (data),
# built by tools/strpkg.py.

# Sets OUT_SOURCES_VAR to the generated .cpp files and OUT_INCLUDE_DIR_VAR to
# the include root, so that code writes #include "strings/level2_strings.h".
function(shell_string_packages OUT_SOURCES_VAR OUT_INCLUDE_DIR_VAR)
  find_package(Python3 COMPONENTS Interpreter REQUIRED)
  set(tool ${CMAKE_SOURCE_DIR}/tools/strpkg.py)
  set(include_dir ${CMAKE_BINARY_DIR}/generated)
  set(out_dir ${include_dir}/strings)
  file(MAKE_DIRECTORY ${out_dir})

  file(GLOB packages CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/strings/*.txt)
  list(SORT packages)
  set(sources "")
  foreach(txt ${packages})
    get_filename_component(name ${txt} NAME_WE)
    set(header ${out_dir}/${name}_strings.h)
    set(source ${out_dir}/${name}_strings.cpp)
    add_custom_command(
      OUTPUT ${header} ${source}
      COMMAND ${Python3_EXECUTABLE} ${tool} ${txt} --header ${header} --source ${source}
      DEPENDS ${txt} ${tool}
      COMMENT "Generating string package ${name}"
      VERBATIM)
    list(APPEND sources ${source})
  endforeach()

  set(${OUT_SOURCES_VAR} ${sources} PARENT_SCOPE)
  set(${OUT_INCLUDE_DIR_VAR} ${include_dir} PARENT_SCOPE)
endfunction()
