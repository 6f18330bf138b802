# Project-wide compiler settings and helpers.

# The options are the C and C++ compilers'; the CUDA compiler takes its own (MxEngine/cuda).
add_compile_options("$<$<COMPILE_LANGUAGE:C,CXX>:-Wall;-Wextra;-fno-strict-aliasing>")
if(MX_WARNINGS_AS_ERRORS)
  add_compile_options("$<$<COMPILE_LANGUAGE:C,CXX>:-Werror>")
endif()

if(MX_SANITIZE)
  string(REPLACE "," ";" _mx_sanitizers "${MX_SANITIZE}")
  foreach(_s IN LISTS _mx_sanitizers)
    add_compile_options("$<$<COMPILE_LANGUAGE:C,CXX>:-fsanitize=${_s}>")
    add_link_options(-fsanitize=${_s})
  endforeach()
  add_compile_options("$<$<COMPILE_LANGUAGE:C,CXX>:-fno-omit-frame-pointer>")
  if(MX_SANITIZE MATCHES "undefined")
    # The engine builds call their host through its virtual functions without the host's type information, which
    # the vptr check would need at link time.
    add_compile_options("$<$<COMPILE_LANGUAGE:C,CXX>:-fno-sanitize=vptr>")
  endif()
endif()

# Shared library that exports only the symbols named in a version script.
#   mx_add_shared_library(NAME <target> EXPORTS <symbol>... [SOURCES ...] [LINK ...])
function(mx_add_shared_library)
  cmake_parse_arguments(ARG "" "NAME" "EXPORTS;SOURCES;LINK" ${ARGN})
  set(_script ${CMAKE_CURRENT_BINARY_DIR}/${ARG_NAME}.map)
  set(_globals "")
  foreach(_sym IN LISTS ARG_EXPORTS)
    string(APPEND _globals "    ${_sym};\n")
  endforeach()
  file(WRITE ${_script} "{\n  global:\n${_globals}  local:\n    *;\n};\n")
  if(NOT ARG_SOURCES)
    set(ARG_SOURCES ${PROJECT_SOURCE_DIR}/cmake/empty.cpp)
  endif()
  add_library(${ARG_NAME} SHARED ${ARG_SOURCES})
  # The archives are the library: take every object, whether or not something inside refers to it.
  foreach(_lib IN LISTS ARG_LINK)
    target_link_libraries(${ARG_NAME} PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${_lib}>")
  endforeach()
  target_link_options(${ARG_NAME} PRIVATE -Wl,--version-script=${_script} -Wl,--no-undefined)
  set_target_properties(${ARG_NAME} PROPERTIES LINK_DEPENDS ${_script})
endfunction()

# GoogleTest executable registered with CTest.
#   mx_add_test(NAME <target> SOURCES ... LINK ... [LABELS ...])
# Tests labelled "thread" are the ones the ThreadSanitizer build runs (tools/test.sh); the target
# thread_sanitizer_tests builds just their executables.
function(mx_add_test)
  if(NOT MX_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "NAME" "SOURCES;LINK;LABELS" ${ARGN})
  add_executable(${ARG_NAME} ${ARG_SOURCES})
  target_link_libraries(${ARG_NAME} PRIVATE ${ARG_LINK} GTest::gmock GTest::gtest_main)
  gtest_discover_tests(${ARG_NAME} TEST_PREFIX "${ARG_NAME}." WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/bin
                       DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 600 LABELS "${ARG_LABELS}")
  if("thread" IN_LIST ARG_LABELS)
    if(NOT TARGET thread_sanitizer_tests)
      add_custom_target(thread_sanitizer_tests)
    endif()
    add_dependencies(thread_sanitizer_tests ${ARG_NAME})
  endif()
endfunction()
