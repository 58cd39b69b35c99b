# Page scripts built from parts: a line holding only
#   // @include relative/path.js
# (indentation allowed) is replaced by that file's whole text, so shared
# pieces stay real .js files and the template shows their order. Paths are
# relative to the including file; parts do not include further parts.
#
# The parts share the one scope they are spliced into, so each part starts
# with a header of what it takes from that scope and gives to it:
#   // provides: name, other
#   // expects: name, other
# `provides` lists every variable and function the part declares at its
# top level; `expects` every name of the scope it uses without declaring it
# (left out when there is none). Either line may be repeated for a long
# list; the header comes before the part's first line of code. The build
# checks every script that is embedded (check_script_parts.py): it fails,
# naming the part and the name, when an expected name is declared neither
# by the script nor by a part (a variable by the script before the include
# line or by a part included before; a function, which JavaScript hoists,
# anywhere), when a header does not match what the part declares or uses,
# or when two parts, or a part and the script, declare the same name. The
# header lines are for the build: like the include lines they are left out
# of the embedded text.

set(ZV_INCLUDE_MARK "// @include ")

# The files that `file` includes, as absolute paths in order.
function(zv_script_parts file out_var)
  get_filename_component(dir ${file} DIRECTORY)
  file(STRINGS ${file} lines ENCODING UTF-8 REGEX "^[ \t]*// @include ")
  set(parts)
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^[ \t]*// @include +([^ \t]+)[ \t]*$" "\\1" part "${line}")
    get_filename_component(part ${part} ABSOLUTE BASE_DIR ${dir})
    list(APPEND parts ${part})
  endforeach()
  set(${out_var} ${parts} PARENT_SCOPE)
endfunction()

# Removes a part's header lines (with their line feeds) from `var`.
macro(zv_drop_header_lines var)
  # The line feed put in front lets the first line match like every other.
  string(PREPEND ${var} "\n")
  string(REGEX REPLACE "\n[ \t]*// (provides|expects):[^\n]*" "" ${var} "${${var}}")
  string(SUBSTRING "${${var}}" 1 -1 ${var})
endmacro()

# The text of `file` with every include line replaced by the part's text,
# less its header lines.
# Works on the text as bytes and never treats it as a list, so any script
# text passes unchanged.
function(zv_join_script file out_var)
  get_filename_component(dir ${file} DIRECTORY)
  file(READ ${file} rest)
  set(joined "")
  string(LENGTH "${ZV_INCLUDE_MARK}" mark_length)
  string(FIND "${rest}" "${ZV_INCLUDE_MARK}" at)
  while(NOT at EQUAL -1)
    # The mark must open its line, after indentation only.
    string(SUBSTRING "${rest}" 0 ${at} before)
    string(FIND "${before}" "\n" line_end REVERSE)
    math(EXPR line_start "${line_end} + 1")
    string(SUBSTRING "${before}" ${line_start} -1 indent)
    if(NOT indent MATCHES "^[ \t]*$")
      message(FATAL_ERROR "${file}: \"${ZV_INCLUDE_MARK}\" must begin its line")
    endif()
    math(EXPR path_at "${at} + ${mark_length}")
    string(SUBSTRING "${rest}" ${path_at} -1 tail)
    string(FIND "${tail}" "\n" eol)
    if(eol EQUAL -1)
      message(FATAL_ERROR "${file}: an include line must end with a line feed")
    endif()
    string(SUBSTRING "${tail}" 0 ${eol} part)
    string(STRIP "${part}" part)
    get_filename_component(part ${part} ABSOLUTE BASE_DIR ${dir})
    if(NOT EXISTS ${part})
      message(FATAL_ERROR "${file}: included part ${part} does not exist")
    endif()
    file(READ ${part} text)
    zv_drop_header_lines(text)
    string(FIND "${text}" "${ZV_INCLUDE_MARK}" nested)
    if(NOT nested EQUAL -1)
      message(FATAL_ERROR "${part}: a part may not include further parts")
    endif()
    string(SUBSTRING "${rest}" 0 ${line_start} head)
    string(APPEND joined "${head}${text}")
    math(EXPR next "${eol} + 1")
    string(SUBSTRING "${tail}" ${next} -1 rest)
    string(FIND "${rest}" "${ZV_INCLUDE_MARK}" at)
  endwhile()
  string(APPEND joined "${rest}")
  set(${out_var} "${joined}" PARENT_SCOPE)
endfunction()
