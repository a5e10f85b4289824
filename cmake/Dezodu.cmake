# Project-wide compile settings and helpers for modules, tests, fuzzers and benchmarks.

set(DEZODU_ROOT ${CMAKE_SOURCE_DIR})

add_library(dezodu_options INTERFACE)
target_include_directories(dezodu_options INTERFACE ${CMAKE_SOURCE_DIR})
target_compile_options(dezodu_options INTERFACE -Wall -Wextra
  $<$<CXX_COMPILER_ID:GNU>:-Wshadow=local> $<$<CXX_COMPILER_ID:Clang>:-Wshadow-uncaptured-local>)
target_compile_definitions(dezodu_options INTERFACE UNICODE _UNICODE)
target_link_libraries(dezodu_options INTERFACE Threads::Threads)
if(DEZODU_WERROR)
  target_compile_options(dezodu_options INTERFACE -Werror)
endif()
if(NOT DEZODU_SANITIZE AND NOT DEZODU_FUZZ)
  # A plug-in must carry everything it uses: an unresolved symbol is a link error.
  string(APPEND CMAKE_SHARED_LINKER_FLAGS " -Wl,--no-undefined")
endif()
if(DEZODU_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
if(DEZODU_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "DEZODU_FUZZ needs clang (CC=clang CXX=clang++)")
  endif()
  # Everything is instrumented for coverage and checked by the sanitizers, so that the
  # fuzzers see (and bounds-check) the libraries they exist to test, not only their own files.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
    -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
  add_custom_target(dezodu_fuzzers)
endif()

# dezodu_add_test(<name> SOURCES ... [LIBS ...])
# A GoogleTest executable; every test case becomes one CTest test that runs in
# a fresh process with its own XDG folders (see testing/TestMain.cpp).
function(dezodu_add_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE dezodu_options dezodu_test_main ${ARG_LIBS} GTest::gtest GTest::gmock)
  set(test_environment "")
  if(DEZODU_SANITIZE)
    set(test_environment ENVIRONMENT "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/cmake/lsan-suppressions.txt")
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120 ${test_environment})
endfunction()

# dezodu_add_fuzzer(<name> SOURCES ... [LIBS ...] [CORPUS <folder>]): libFuzzer target, only
# with clang and DEZODU_FUZZ. CORPUS is the target's seed corpus in the source tree (default:
# <name>_corpus beside the CMakeLists.txt); configuring fails without one. Every fuzzer is
# listed with its corpus in <build>/fuzzers.txt for scripts/fuzz, and belongs to the target
# dezodu_fuzzers.
function(dezodu_add_fuzzer name)
  cmake_parse_arguments(ARG "" "CORPUS" "SOURCES;LIBS" ${ARGN})
  if(NOT DEZODU_FUZZ)
    return()
  endif()
  # Its logs and files go to folders of its own in the build tree, never the user's.
  add_executable(${name} ${ARG_SOURCES} ${DEZODU_ROOT}/testing/FuzzHome.cpp)
  target_compile_definitions(${name} PRIVATE DEZODU_FUZZ_HOME="${CMAKE_BINARY_DIR}/fuzz-home/${name}")
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${name} PRIVATE dezodu_options ${ARG_LIBS})
  add_dependencies(dezodu_fuzzers ${name})
  if(NOT ARG_CORPUS)
    set(ARG_CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/${name}_corpus)
  elseif(NOT IS_ABSOLUTE ${ARG_CORPUS})
    set(ARG_CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/${ARG_CORPUS})
  endif()
  if(NOT IS_DIRECTORY ${ARG_CORPUS})
    message(FATAL_ERROR "fuzz target ${name}: no seed corpus at ${ARG_CORPUS} (a few small inputs in the "
      "repository, made from the module's fixtures or generated)")
  endif()
  set_property(GLOBAL APPEND PROPERTY DEZODU_FUZZER_LIST "$<TARGET_FILE:${name}> ${ARG_CORPUS}")
endfunction()

# Writes <build>/fuzzers.txt: one line per fuzzer, its program and its seed corpus.
function(dezodu_write_fuzzer_list)
  if(NOT DEZODU_FUZZ)
    return()
  endif()
  get_property(fuzzers GLOBAL PROPERTY DEZODU_FUZZER_LIST)
  list(JOIN fuzzers "\n" text)
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/fuzzers.txt CONTENT "${text}\n")
endfunction()

# dezodu_add_benchmark(<name> SOURCES ... [LIBS ...]): Google Benchmark executable, never run by CTest.
function(dezodu_add_benchmark name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  find_package(benchmark REQUIRED)
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE dezodu_options ${ARG_LIBS} benchmark::benchmark)
endfunction()

# Adds every immediate subfolder of the current source folder that has a CMakeLists.txt,
# in name order, so modules can be added without touching their parent's list.
function(dezodu_add_subfolders)
  file(GLOB children RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*/CMakeLists.txt)
  list(SORT children)
  foreach(child ${children})
    get_filename_component(dir ${child} DIRECTORY)
    if(NOT dir STREQUAL "tests")
      add_subdirectory(${dir})
    endif()
  endforeach()
endfunction()
include(DezoduResources)
