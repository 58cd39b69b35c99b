# cmake -DINPUT=file.js -DOUTPUT=file.cpp -DSYMBOL=name -P embed_one.cmake
# The script's include lines are replaced by their parts first (see
# ScriptParts.cmake). Every byte is written as a \x escape, so no script
# text can break the literal and each escape ends where the next begins.
include(${CMAKE_CURRENT_LIST_DIR}/ScriptParts.cmake)
zv_join_script(${INPUT} text)
string(HEX "${text}" hex)
string(LENGTH "${hex}" hex_length)
math(EXPR length "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "\\\\x\\1" escaped "${hex}")
# 32 bytes (128 characters) per line.
string(REGEX REPLACE "(................................................................................................................................)" "\\1\"\n\"" escaped "${escaped}")
file(WRITE ${OUTPUT}
"// Generated from ${INPUT}; do not edit.\n"
"extern const char ${SYMBOL}[];\n"
"extern const unsigned ${SYMBOL}_length;\n"
"const char ${SYMBOL}[] =\n\"${escaped}\";\n"
"const unsigned ${SYMBOL}_length = ${length};\n")
