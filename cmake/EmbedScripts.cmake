# zv_embed_scripts(TARGET target HEADER name.h FILES a.js b.js ...)
# Turns each page script into a constant string, so the scripts stay real
# .js files in the tree. For "feed_hook.js" the generated header declares
#   extern const char zv_script_feed_hook[];
# and the target gets the header's directory on its include path. A script
# may be built from shared parts with include lines (ScriptParts.cmake);
# their headers are checked before the script is embedded.
include(${CMAKE_CURRENT_LIST_DIR}/ScriptParts.cmake)
find_program(ZV_PYTHON3 python3 REQUIRED)

function(zv_embed_scripts)
  cmake_parse_arguments(ARG "" "TARGET;HEADER" "FILES" ${ARGN})
  set(out_dir ${CMAKE_CURRENT_BINARY_DIR}/embedded)
  set(header ${out_dir}/${ARG_HEADER})
  set(sources)
  set(decls "")
  foreach(file IN LISTS ARG_FILES)
    get_filename_component(abs ${file} ABSOLUTE)
    get_filename_component(stem ${file} NAME_WE)
    string(MAKE_C_IDENTIFIER "zv_script_${stem}" symbol)
    set(source ${out_dir}/${symbol}.cpp)
    zv_script_parts(${abs} parts)
    # A changed list of parts needs a new list of dependencies.
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${abs})
    add_custom_command(
      OUTPUT ${source}
      COMMAND ${ZV_PYTHON3} ${PROJECT_SOURCE_DIR}/cmake/check_script_parts.py ${abs}
      COMMAND ${CMAKE_COMMAND} -DINPUT=${abs} -DOUTPUT=${source} -DSYMBOL=${symbol}
              -P ${PROJECT_SOURCE_DIR}/cmake/embed_one.cmake
      DEPENDS ${abs} ${parts} ${PROJECT_SOURCE_DIR}/cmake/embed_one.cmake
              ${PROJECT_SOURCE_DIR}/cmake/ScriptParts.cmake
              ${PROJECT_SOURCE_DIR}/cmake/check_script_parts.py
      COMMENT "Embedding ${file}"
      VERBATIM)
    list(APPEND sources ${source})
    string(APPEND decls "extern const char ${symbol}[];\nextern const unsigned ${symbol}_length;\n")
  endforeach()
  file(CONFIGURE OUTPUT ${header}
       CONTENT "// Generated from page scripts; do not edit.\n#pragma once\n${decls}")
  target_sources(${ARG_TARGET} PRIVATE ${sources} ${header})
  target_include_directories(${ARG_TARGET} PUBLIC ${out_dir})
endfunction()
