# Compiler settings shared by every target of the project.
add_library(corvane_options INTERFACE)
target_compile_options(corvane_options INTERFACE
  $<$<CXX_COMPILER_ID:GNU,Clang>:-Wall -Wextra -Wno-unused-parameter>)
target_compile_definitions(corvane_options INTERFACE
  QT_NO_KEYWORDS
  CORVANE_VERSION_MAJOR=${PROJECT_VERSION_MAJOR}
  CORVANE_VERSION_MINOR=${PROJECT_VERSION_MINOR}
  CORVANE_VERSION_PATCH=${PROJECT_VERSION_PATCH}
  CORVANE_VERSION_BUILD=0)

# Warnings fail the build where CI builds (CI=true), so that none creeps in unseen.
option(CORVANE_WERROR "Treat compiler warnings as errors" "$ENV{CI}")
if(CORVANE_WERROR)
  target_compile_options(corvane_options INTERFACE $<$<CXX_COMPILER_ID:GNU,Clang>:-Werror>)
endif()

# Debian's hardening of optimised builds: checked string and memory functions, a stack
# protector, and relocations resolved and made read-only at start. Sanitizer and fuzzing
# builds bring their own checks instead.
option(CORVANE_HARDEN "Build with the usual hardening flags (optimised builds)" ON)
if(CORVANE_HARDEN AND NOT CORVANE_SANITIZE AND NOT CORVANE_FUZZ)
  target_compile_options(corvane_options INTERFACE
    $<$<AND:$<CXX_COMPILER_ID:GNU,Clang>,$<NOT:$<CONFIG:Debug>>>:-U_FORTIFY_SOURCE
      -D_FORTIFY_SOURCE=2 -fstack-protector-strong>)
  target_link_options(corvane_options INTERFACE
    $<$<CXX_COMPILER_ID:GNU,Clang>:LINKER:-z,relro LINKER:-z,now>)
endif()

if(CORVANE_SANITIZE)
  target_compile_options(corvane_options INTERFACE
    -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(corvane_options INTERFACE -fsanitize=address,undefined)
endif()

if(CORVANE_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "CORVANE_FUZZ needs clang: configure with -DCMAKE_CXX_COMPILER=clang++")
  endif()
  # Every library is instrumented for coverage; only the fuzz targets get the libFuzzer main.
  target_compile_options(corvane_options INTERFACE -fsanitize=fuzzer-no-link,address,undefined)
  target_link_options(corvane_options INTERFACE -fsanitize=address,undefined)
endif()

# corvane_add_library(name SOURCES ... DEPS ...)
function(corvane_add_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC corvane_options ${ARG_DEPS})
endfunction()

# corvane_add_test(name SOURCES ... DEPS ...): one GoogleTest program per source folder.
function(corvane_add_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE corvane_test_main ${ARG_DEPS})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/tests")
  # Parameterised tests keep the names their suites give them (or their index): a value
  # printed as bytes would make a name that changes with every build.
  gtest_discover_tests(${name}
    NO_PRETTY_VALUES
    WORKING_DIRECTORY "${CMAKE_BINARY_DIR}/tests"
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen;CORVANE_TEST_DATA=${PROJECT_SOURCE_DIR}/tests/data"
    DISCOVERY_TIMEOUT 60)
endfunction()

# corvane_add_bench(name SOURCES ... DEPS ...)
function(corvane_add_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE corvane_options benchmark::benchmark ${ARG_DEPS})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/bench")
endfunction()

# corvane_add_fuzz(name SOURCES ... DEPS ... [CORPUS folder] [OPTIONS -flag=value ...]
#                  [LEAKS_ONLY]): the seed corpus is a folder of fuzz/ (relative to the calling
# CMakeLists.txt); scripts/fuzz.sh runs every target from it, with the target's own libFuzzer
# OPTIONS (such as -max_len). LEAKS_ONLY builds the target without the address and undefined
# behaviour sanitizers, with leak detection only: the project's libraries are built with them,
# so such a target lists the sources it needs and DEPS names only outside libraries.
function(corvane_add_fuzz name)
  cmake_parse_arguments(ARG "LEAKS_ONLY" "CORPUS" "SOURCES;DEPS;OPTIONS" ${ARGN})
  set(corpus "")
  if(ARG_CORPUS)
    get_filename_component(corpus "${ARG_CORPUS}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
  endif()
  list(JOIN ARG_OPTIONS " " options)
  set_property(GLOBAL APPEND PROPERTY CORVANE_FUZZ_TARGETS "${name}|${corpus}|${options}")
  add_executable(${name} ${ARG_SOURCES})
  if(ARG_LEAKS_ONLY)
    get_target_property(definitions corvane_options INTERFACE_COMPILE_DEFINITIONS)
    target_compile_definitions(${name} PRIVATE ${definitions})
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
    target_compile_options(${name} PRIVATE -Wall -Wextra -Wno-unused-parameter
                                           -fsanitize=fuzzer-no-link)
    target_link_libraries(${name} PRIVATE ${ARG_DEPS})
    target_link_options(${name} PRIVATE -fsanitize=fuzzer,leak)
  else()
    target_link_libraries(${name} PRIVATE corvane_options ${ARG_DEPS})
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  endif()
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/fuzz")
endfunction()
