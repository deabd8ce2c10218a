# Shared build helpers of the driver's modules.

add_library(vexa_build_flags INTERFACE)
option(VEXA_WERROR "Treat warnings as errors" ON)
# A ccache with a base directory hands the compiler source paths relative
# to the build directory (so that worktrees share its entries): those are
# mapped too. ccache leaves prefix maps out of its keys, so the define
# keeps apart the objects of a build that mapped differently.
file(RELATIVE_PATH _vexa_source_from_build ${CMAKE_BINARY_DIR} ${CMAKE_SOURCE_DIR})
if(NOT _vexa_source_from_build MATCHES "/$")
  string(APPEND _vexa_source_from_build "/")
endif()
target_compile_options(vexa_build_flags INTERFACE
  -Wall -Wextra $<$<BOOL:${VEXA_WERROR}>:-Werror>
  # Messages print source paths as ../<module>/<file>.
  -fmacro-prefix-map=${CMAKE_SOURCE_DIR}/=../
  -fmacro-prefix-map=${_vexa_source_from_build}=../
  -DVEXA_SOURCE_PATHS_MAPPED=2)
target_include_directories(vexa_build_flags INTERFACE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/include)
find_package(Threads REQUIRED)
target_link_libraries(vexa_build_flags INTERFACE Threads::Threads ${CMAKE_DL_LIBS})

# The ThreadSanitizer preset builds and registers only the tests that start
# threads, and of the modules only what those tests link: the compilers'
# single-threaded tests and the deliverables are left to the other presets.
option(VEXA_THREADED_TESTS_ONLY "Build only the tests that start threads, and what they link" OFF)

# vexa_add_module(<name> SOURCES ... [DEPS <module>...] [LIBS ...])
# One OBJECT library per module: vexa_<name>. DEPS names the modules whose
# objects it needs at link time (short names); a test of the module links
# exactly that closure, every deliverable links all modules.
function(vexa_add_module name)
  cmake_parse_arguments(M "" "" "SOURCES;DEPS;LIBS" ${ARGN})
  add_library(vexa_${name} OBJECT ${M_SOURCES})
  target_link_libraries(vexa_${name} PUBLIC vexa_build_flags ${M_LIBS})
  if(VEXA_THREADED_TESTS_ONLY)
    set_target_properties(vexa_${name} PROPERTIES EXCLUDE_FROM_ALL ON)
  endif()
  set_property(GLOBAL APPEND PROPERTY VEXA_MODULES vexa_${name})
  set_property(GLOBAL PROPERTY VEXA_DEPS_vexa_${name} ${M_DEPS})
endfunction()

# The modules `roots` (short names) need, themselves included, as targets.
function(vexa_module_closure out)
  set(todo ${ARGN})
  set(seen)
  while(todo)
    list(POP_FRONT todo m)
    if(NOT "vexa_${m}" IN_LIST seen)
      if(NOT TARGET vexa_${m})
        message(FATAL_ERROR "unknown module '${m}'")
      endif()
      list(APPEND seen vexa_${m})
      get_property(deps GLOBAL PROPERTY VEXA_DEPS_vexa_${m})
      list(APPEND todo ${deps})
    endif()
  endwhile()
  set(${out} ${seen} PARENT_SCOPE)
endfunction()

# The objects of the given modules (targets), or of every module registered
# so far, for linking.
function(vexa_module_objects out)
  set(mods ${ARGN})
  if(NOT mods)
    get_property(mods GLOBAL PROPERTY VEXA_MODULES)
  endif()
  set(objs)
  foreach(m IN LISTS mods)
    list(APPEND objs $<TARGET_OBJECTS:${m}>)
  endforeach()
  set(${out} ${objs} PARENT_SCOPE)
endfunction()

# vexa_module_link_libs(<target> [modules]): their usage requirements (all
# modules when none are given).
function(vexa_module_link_libs target)
  set(mods ${ARGN})
  if(NOT mods)
    get_property(mods GLOBAL PROPERTY VEXA_MODULES)
  endif()
  foreach(m IN LISTS mods)
    target_link_libraries(${target} PRIVATE $<TARGET_PROPERTY:${m},INTERFACE_LINK_LIBRARIES>)
    target_include_directories(${target} PRIVATE $<TARGET_PROPERTY:${m},INTERFACE_INCLUDE_DIRECTORIES>)
  endforeach()
  target_link_libraries(${target} PRIVATE vexa_build_flags)
endfunction()

# vexa_add_test(<label> SOURCES ... MODULES <module>... [LIBS ...] [TIMEOUT s]
#               [NAME name])
# One GoogleTest executable per module, test_<name>, labelled <label>,
# linked with the objects of MODULES and what they need, so that internals
# are reachable. NAME (default: the label) tells apart several executables
# of one module. A test directory whose tests start no thread (nor do the
# modules they link) returns before its tests when VEXA_THREADED_TESTS_ONLY
# is on.
#
# The test's own sources are compiled without optimisation in every
# configuration: they are assertions around calls of the module objects,
# which keep their configuration's optimisation, and the optimiser spends
# most of a build's time on the large functions GoogleTest's macros make.
function(vexa_add_test label)
  cmake_parse_arguments(T "" "TIMEOUT;NAME" "SOURCES;MODULES;LIBS" ${ARGN})
  if(NOT T_NAME)
    set(T_NAME ${label})
  endif()
  if(NOT T_MODULES)
    message(FATAL_ERROR "vexa_add_test(${label}): MODULES is required")
  endif()
  vexa_module_closure(mods ${T_MODULES})
  vexa_module_objects(objs ${mods})
  set(exe test_${T_NAME})
  add_executable(${exe} ${T_SOURCES} ${objs} $<TARGET_OBJECTS:vexa_buildinfo_tests>)
  vexa_module_link_libs(${exe} ${mods})
  target_link_libraries(${exe} PRIVATE GTest::gtest GTest::gtest_main GTest::gmock ${T_LIBS} vexa_test_support)
  target_compile_options(${exe} PRIVATE -O0)
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  add_test(NAME ${T_NAME} COMMAND ${exe} --gtest_color=no)
  set_tests_properties(${T_NAME} PROPERTIES LABELS ${label} TIMEOUT ${T_TIMEOUT}
    ENVIRONMENT "VEXA_KGATE_STANDIN=1;VEXA_KGATE_STANDIN_QUIET=1;VEXA_CONFIG=/nonexistent/.vexa_config")
endfunction()

# vexa_add_buildinfo(<target-name> <tag> [ONCE]): the build identification
# object of one deliverable. The date is taken when any module object
# changes; with ONCE (the tests' object) only at the first build, so that a
# test does not wait for every module of the build, nor relinks for them.
function(vexa_add_buildinfo name tag)
  cmake_parse_arguments(B "ONCE" "" "" ${ARGN})
  set(objs)
  if(NOT B_ONCE)
    vexa_module_objects(objs)
  endif()
  set(out ${CMAKE_BINARY_DIR}/buildinfo/${tag}/vexa_buildinfo_data.cpp)
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DOUT=${out} -DRELEASE=${VEXA_RELEASE_ID}
            -DSOURCE_DIR=${CMAKE_SOURCE_DIR} -P ${CMAKE_SOURCE_DIR}/tools/buildinfo.cmake
    DEPENDS ${objs} ${CMAKE_SOURCE_DIR}/tools/buildinfo.cmake
    COMMENT "Build identification for ${tag}" VERBATIM)
  add_library(${name} OBJECT ${out})
  target_link_libraries(${name} PRIVATE vexa_build_flags)
endfunction()
