# Turns lists of exported names (one a line, '#' starts a comment) into a
# linker version script that hides everything else.
# usage: cmake -DOUT=<file.map> -DEXPORT_LISTS=<a.txt;b.txt> -P version_script.cmake
cmake_policy(VERSION 3.25)
set(body "{\n  global:\n")
foreach(f IN LISTS EXPORT_LISTS)
  file(STRINGS ${f} lines)
  foreach(l IN LISTS lines)
    string(REGEX REPLACE "#.*" "" l "${l}")
    string(STRIP "${l}" l)
    if(NOT l STREQUAL "")
      string(APPEND body "    ${l};\n")
    endif()
  endforeach()
endforeach()
string(APPEND body "  local:\n    *;\n};\n")
file(WRITE ${OUT} "${body}")
