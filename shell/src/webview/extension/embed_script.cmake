# cmake -DINPUT=<file.js> -DOUTPUT=<header.h> -DNAME=<identifier> -P embed_script.cmake
# Writes a header holding the script's text as a C++ string constant.
file(READ ${INPUT} _text)
string(FIND "${_text}" ")TOVINA_SCRIPT\"" _clash)
if(NOT _clash EQUAL -1)
  message(FATAL_ERROR "${INPUT} contains the raw-string delimiter")
endif()
file(WRITE ${OUTPUT}.tmp "// Generated from ${INPUT}; do not edit.\n#pragma once\n\n"
  "inline constexpr char ${NAME}[] = R\"TOVINA_SCRIPT(${_text})TOVINA_SCRIPT\";\n")
file(COPY_FILE ${OUTPUT}.tmp ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.tmp)
