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
  if(MX_SANITIZE MATCHES "thread")
    set(MX_TEST_ENVIRONMENT "TSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tools/tsan-suppressions.txt")
  endif()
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

# The GoogleTest program of mx_add_test and mx_add_display_test.
macro(_mx_test_program)
  cmake_parse_arguments(ARG "" "NAME" "SOURCES;LINK;LABELS" ${ARGN})
  add_executable(${ARG_NAME} ${ARG_SOURCES})
  target_link_libraries(${ARG_NAME} PRIVATE ${ARG_LINK} GTest::gmock GTest::gtest_main)
endmacro()

# GoogleTest executable registered with CTest.
#   mx_add_test(NAME <target> SOURCES ... LINK ... [LABELS <label>])
# The label becomes a CTest label. Tests labelled "thread" are the ones the ThreadSanitizer build runs
# (tools/test.sh); the target thread_sanitizer_tests builds just their executables.
function(mx_add_test)
  if(NOT MX_BUILD_TESTS)
    return()
  endif()
  _mx_test_program(${ARGN})
  # A property without a value would shift the pairs after it.
  set(_properties TIMEOUT 600)
  if(MX_TEST_ENVIRONMENT)
    list(APPEND _properties ENVIRONMENT "${MX_TEST_ENVIRONMENT}")
  endif()
  if(ARG_LABELS)
    list(APPEND _properties LABELS "${ARG_LABELS}")
  endif()
  gtest_discover_tests(${ARG_NAME} TEST_PREFIX "${ARG_NAME}." WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/bin
                       DISCOVERY_TIMEOUT 60 PROPERTIES ${_properties})
  if("thread" IN_LIST ARG_LABELS)
    if(NOT TARGET thread_sanitizer_tests)
      add_custom_target(thread_sanitizer_tests)
    endif()
    add_dependencies(thread_sanitizer_tests ${ARG_NAME})
  endif()
endfunction()

# GoogleTest executable that opens real windows: CTest runs it whole under xvfb-run, on a display of its own.
# Without xvfb-run its tests skip and say why. Display tests take turns, so two virtual displays never race
# for one server number.
#   mx_add_display_test(NAME <target> SOURCES ... LINK ...)
function(mx_add_display_test)
  if(NOT MX_BUILD_TESTS)
    return()
  endif()
  _mx_test_program(${ARGN})
  find_program(MX_XVFB_RUN xvfb-run)
  # The numbers must come out with a point whatever locale the toolkit picks up; the accessibility bridge would
  # wait for a session bus that a virtual display does not have.
  set(_environment "NO_AT_BRIDGE=1" "LC_ALL=de_DE.UTF-8" ${MX_TEST_ENVIRONMENT})
  if(MX_XVFB_RUN)
    add_test(NAME ${ARG_NAME} COMMAND ${MX_XVFB_RUN} -a -s "-screen 0 1280x1024x24" $<TARGET_FILE:${ARG_NAME}>)
  else()
    add_test(NAME ${ARG_NAME} COMMAND ${ARG_NAME})
    list(APPEND _environment "DISPLAY=" "MX_NO_DISPLAY_REASON=xvfb-run is not installed (Debian packages xvfb and xauth)")
  endif()
  set_tests_properties(${ARG_NAME} PROPERTIES
    ENVIRONMENT "${_environment}"
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/bin
    SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]"
    RESOURCE_LOCK virtual_display
    TIMEOUT 600)
endfunction()

# A library of the platform layer: shared, with every symbol visible, so that a process holds one copy of the
# layer's state (the window system, the clock, the event, beep and sound sinks, the font registry) whichever of our
# libraries and programs call it.
#   mx_add_platform_library(<target> <sources>...)
function(mx_add_platform_library name)
  add_library(${name} SHARED ${ARGN})
  set_target_properties(${name} PROPERTIES CXX_VISIBILITY_PRESET default C_VISIBILITY_PRESET default
                                           VISIBILITY_INLINES_HIDDEN OFF)
endfunction()
