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

# vexa_llvm_release_layout(<source>...): Debian's LLVM libraries are release
# builds, and some classes (the machine schedulers', the scheduling and
# selection DAGs') have members only without NDEBUG. A source that derives
# from or builds them takes NDEBUG in every build, so that a debug build's
# inline copies are laid out as the library's are.
function(vexa_llvm_release_layout)
  set_property(SOURCE ${ARGN} APPEND PROPERTY COMPILE_DEFINITIONS NDEBUG)
endfunction()

# vexa_tablegen(<main .td> <output .inc> <mode>... [INCLUDES <dir>...]
#               [DEPENDS <file>...] [OUTDIR <dir>]): runs the packaged
# llvm-tblgen-14 in one mode (for example -gen-register-info) at build time.
# The output goes under the build tree's generated/ directory (OUTDIR,
# relative to it, defaults to compiler/backend/drovane/isa) and is never checked
# in; tblgen's own dependency file names every .td it read, so an edit to
# any included file reruns it. The output path is appended to the calling
# directory's VEXA_TABLEGEN_OUTPUTS.
find_program(VEXA_LLVM_TBLGEN NAMES llvm-tblgen-14 HINTS /usr/lib/llvm-14/bin)
if(NOT VEXA_LLVM_TBLGEN)
  message(FATAL_ERROR "llvm-tblgen-14 not found: install llvm-14 (scripts/setup)")
endif()
function(vexa_tablegen main output)
  cmake_parse_arguments(T "" "OUTDIR" "INCLUDES;DEPENDS" ${ARGN})
  if(NOT T_OUTDIR)
    set(T_OUTDIR compiler/backend/drovane/isa)
  endif()
  set(dir ${CMAKE_BINARY_DIR}/generated/${T_OUTDIR})
  set(out ${dir}/${output})
  get_filename_component(main_abs ${main} ABSOLUTE)
  get_filename_component(main_dir ${main_abs} DIRECTORY)
  set(incs -I ${main_dir} -I ${VEXA_LLVM_INCLUDEDIR})
  foreach(inc IN LISTS T_INCLUDES)
    list(APPEND incs -I ${inc})
  endforeach()
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
    COMMAND ${VEXA_LLVM_TBLGEN} ${T_UNPARSED_ARGUMENTS} ${incs} ${main_abs} -o ${out} -d ${out}.d
    DEPENDS ${main_abs} ${T_DEPENDS}
    DEPFILE ${out}.d
    COMMENT "Generating ${output}" VERBATIM)
  set(VEXA_TABLEGEN_OUTPUTS ${VEXA_TABLEGEN_OUTPUTS} ${out} PARENT_SCOPE)
endfunction()
