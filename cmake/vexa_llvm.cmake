# LLVM 14 from Debian: the single shared libLLVM-14.so, and its headers for
# the few files that include them.
include_guard(GLOBAL)

find_program(VEXA_LLVM_CONFIG NAMES llvm-config-14 HINTS /usr/lib/llvm-14/bin)
if(NOT VEXA_LLVM_CONFIG)
  message(FATAL_ERROR "llvm-config-14 not found: install llvm-14-dev (scripts/setup)")
endif()
execute_process(COMMAND ${VEXA_LLVM_CONFIG} --libdir OUTPUT_VARIABLE VEXA_LLVM_LIBDIR
                OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND ${VEXA_LLVM_CONFIG} --includedir OUTPUT_VARIABLE _vexa_llvm_includedir
                OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
# Seen by every directory that marks its files, not only the first includer.
set(VEXA_LLVM_INCLUDEDIR ${_vexa_llvm_includedir} CACHE INTERNAL "LLVM 14 headers")
find_library(VEXA_LLVM_LIBRARY NAMES LLVM-14 HINTS ${VEXA_LLVM_LIBDIR} NO_DEFAULT_PATH REQUIRED)

add_library(vexa_llvm INTERFACE)
target_link_libraries(vexa_llvm INTERFACE ${VEXA_LLVM_LIBRARY})

# vexa_use_llvm_headers(<source>...): the LLVM headers and the flags they
# were built with (no exceptions), for these files alone.
function(vexa_use_llvm_headers)
  set_property(SOURCE ${ARGN} APPEND PROPERTY COMPILE_OPTIONS -isystem ${VEXA_LLVM_INCLUDEDIR} -fno-exceptions)
  set_property(SOURCE ${ARGN} APPEND PROPERTY COMPILE_DEFINITIONS
    __STDC_CONSTANT_MACROS __STDC_FORMAT_MACROS __STDC_LIMIT_MACROS)
endfunction()
