# The layers of the image's code, one library each, and the check that keeps
# them apart. A layer may include and call only itself and the layers named
# after it here; tools/check-layers enforces that on every build, for the
# #include lines of the sources and for the symbols the libraries leave
# undefined. Used by cmake/efi-image.cmake and cmake/host.cmake alike.
#
#   uefi                 uefi/                 (headers only)
#   runtime              utility/runtime/      what the compiler emits calls to (image only)
#   utility              utility/              uefi
#   strings              generated strings/    uefi
#   support              support/              utility uefi strings
#   commands_<group>     commands/<group>/     support utility uefi strings
#   commands             commands/*            (the list of groups) the groups, support utility uefi strings
#   core                 core/                 support utility uefi strings, commands/groups.h only
#   host                 host/                 uefi (it runs the image; it links none of its code)
set(SHELL_LAYER_BASE support utility uefi strings)

# Temporary exceptions, for a move that spans several changes: "include FILE
# HEADER" lets FILE include HEADER; "call LAYER OTHER" lets LAYER call what
# OTHER defines (and links OTHER after LAYER). None today.
set(SHELL_LAYER_TEMPORARY)

# shell_layers(OPTIONS opts... DEFINITIONS defs... [RUNTIME] [STAMPS_VAR var] [LIBS_VAR var]
#              [HOST_LIBRARY target] NM tool)
# Declares the layer libraries with their compile options and allowed
# dependencies, and the check. Sets LIBS_VAR to the libraries in link order
# (callers first) and STAMPS_VAR to the check's stamp files, which whatever
# links the image must depend on. RUNTIME builds utility/runtime/ (the image);
# HOST_LIBRARY names the library of host/, whose calls are checked too.
function(shell_layers)
  cmake_parse_arguments(ARG "RUNTIME" "STAMPS_VAR;LIBS_VAR;NM;HOST_LIBRARY" "OPTIONS;DEFINITIONS" ${ARGN})
  set(src ${CMAKE_SOURCE_DIR})
  set(config "root ${src}\ngenerated ${STRING_INCLUDE_DIR}\nnm ${ARG_NM}\n")

  add_library(uefi INTERFACE)
  target_include_directories(uefi INTERFACE ${src} ${STRING_INCLUDE_DIR})
  string(APPEND config "layer uefi uefi/\n")

  # Every layer library but uefi: NAME FOLDER_SPEC SOURCES... (an empty folder still makes a library).
  macro(shell_layer name folder)
    add_library(${name} STATIC ${ARGN} ${src}/cmake/empty.cpp)
    target_link_libraries(${name} PUBLIC uefi)
    target_compile_options(${name} PRIVATE ${ARG_OPTIONS})
    target_compile_definitions(${name} PRIVATE ${ARG_DEFINITIONS})
    string(APPEND config "layer ${name} ${folder}\nlibrary ${name} $<TARGET_FILE:${name}>\n")
    list(APPEND libs ${name})
  endmacro()
  # NAME DEPS...: link and allow.
  macro(shell_layer_uses name)
    set(deps ${ARGN})
    list(FILTER deps EXCLUDE REGEX ":")
    target_link_libraries(${name} PUBLIC ${deps})
    set(deps ${ARGN})
    list(JOIN deps " " deps)
    string(APPEND config "allow ${name} ${deps}\n")
  endmacro()
  set(libs "")

  file(GLOB_RECURSE runtime_sources CONFIGURE_DEPENDS ${src}/utility/runtime/*.cpp)
  file(GLOB_RECURSE utility_sources CONFIGURE_DEPENDS ${src}/utility/*.cpp)
  if(runtime_sources)
    list(REMOVE_ITEM utility_sources ${runtime_sources})
  endif()
  if(ARG_RUNTIME)
    # Every layer's code may end up calling it, so it is allowed to all and linked last.
    shell_layer(runtime utility/runtime/ ${runtime_sources})
    string(APPEND config "base runtime\n")
  else()
    string(APPEND config "layer runtime utility/runtime/\n")
  endif()
  string(APPEND config "allow runtime uefi\n")

  shell_layer(utility utility/ ${utility_sources})
  shell_layer_uses(utility uefi)
  if(ARG_RUNTIME)
    target_link_libraries(utility PUBLIC runtime)
  endif()

  shell_layer(strings @generated/strings/ ${STRING_SOURCES})
  shell_layer_uses(strings uefi)

  file(GLOB_RECURSE support_sources CONFIGURE_DEPENDS ${src}/support/*.cpp)
  shell_layer(support support/ ${support_sources})
  shell_layer_uses(support utility uefi strings)

  # The command groups: every folder under commands/ is one.
  file(GLOB group_dirs LIST_DIRECTORIES true CONFIGURE_DEPENDS ${src}/commands/*)
  list(SORT group_dirs)
  set(groups "")
  foreach(dir ${group_dirs})
    if(IS_DIRECTORY ${dir})
      get_filename_component(group ${dir} NAME)
      file(GLOB_RECURSE group_sources CONFIGURE_DEPENDS ${dir}/*.cpp)
      shell_layer(commands_${group} commands/${group}/ ${group_sources})
      shell_layer_uses(commands_${group} ${SHELL_LAYER_BASE})
      list(APPEND groups commands_${group})
    endif()
  endforeach()

  file(GLOB list_sources CONFIGURE_DEPENDS ${src}/commands/*.cpp)
  shell_layer(commands commands/* ${list_sources})
  shell_layer_uses(commands ${groups} ${SHELL_LAYER_BASE})

  file(GLOB_RECURSE core_sources CONFIGURE_DEPENDS ${src}/core/*.cpp)
  shell_layer(core core/ ${core_sources})
  shell_layer_uses(core ${SHELL_LAYER_BASE} commands:commands/groups.h)
  # The header alone gives no link order: the list's code comes after core's.
  target_link_libraries(core PUBLIC commands)

  string(APPEND config "layer host host/\nallow host uefi\n")
  set(checked_libs ${libs})
  if(ARG_HOST_LIBRARY)
    string(APPEND config "library host $<TARGET_FILE:${ARG_HOST_LIBRARY}>\n")
    list(APPEND checked_libs ${ARG_HOST_LIBRARY})
  endif()

  foreach(line ${SHELL_LAYER_TEMPORARY})
    string(APPEND config "temporary ${line}\n")
    if(line MATCHES "^call ([^ ]+) ([^ ]+)$")
      set(from ${CMAKE_MATCH_1})
      set(to ${CMAKE_MATCH_2})
      foreach(lib ${libs})
        string(REPLACE "*" ".*" from_rx "^${from}$")
        if(lib MATCHES "${from_rx}")
          foreach(other ${libs})
            string(REPLACE "*" ".*" to_rx "^${to}$")
            if(other MATCHES "${to_rx}" AND NOT other STREQUAL lib)
              target_link_libraries(${lib} PUBLIC ${other})
            endif()
          endforeach()
        endif()
      endforeach()
    endif()
  endforeach()

  set(config_file ${CMAKE_BINARY_DIR}/layers.conf)
  file(GENERATE OUTPUT ${config_file} CONTENT "${config}")
  set(check ${src}/tools/check-layers)

  # Includes: every file of every layer, the generated headers among them.
  file(GLOB_RECURSE layer_files CONFIGURE_DEPENDS
    ${src}/uefi/*.h ${src}/utility/*.h ${src}/utility/*.cpp ${src}/support/*.h ${src}/support/*.cpp
    ${src}/commands/*.h ${src}/commands/*.cpp ${src}/core/*.h ${src}/core/*.cpp
    ${src}/host/*.h ${src}/host/*.cpp)
  set(include_stamp ${CMAKE_BINARY_DIR}/layers-includes.stamp)
  add_custom_command(OUTPUT ${include_stamp}
    COMMAND ${Python3_EXECUTABLE} ${check} includes ${config_file}
    COMMAND ${CMAKE_COMMAND} -E touch ${include_stamp}
    DEPENDS ${check} ${config_file} ${layer_files} strings
    COMMENT "Checking the layers' includes" VERBATIM)

  # Calls: what each library leaves undefined.
  set(symbol_stamp ${CMAKE_BINARY_DIR}/layers-symbols.stamp)
  add_custom_command(OUTPUT ${symbol_stamp}
    COMMAND ${Python3_EXECUTABLE} ${check} symbols ${config_file}
    COMMAND ${CMAKE_COMMAND} -E touch ${symbol_stamp}
    DEPENDS ${check} ${config_file} ${checked_libs}
    COMMENT "Checking the layers' calls" VERBATIM)
  add_custom_target(layer_check ALL DEPENDS ${include_stamp} ${symbol_stamp})

  # Link order: callers first, runtime last.
  set(ordered core commands ${groups} support strings utility)
  if(ARG_RUNTIME)
    list(APPEND ordered runtime)
  endif()
  if(ARG_LIBS_VAR)
    set(${ARG_LIBS_VAR} ${ordered} PARENT_SCOPE)
  endif()
  if(ARG_STAMPS_VAR)
    set(${ARG_STAMPS_VAR} ${include_stamp} ${symbol_stamp} PARENT_SCOPE)
  endif()
endfunction()
