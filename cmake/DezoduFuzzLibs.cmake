# The fuzz tree links the parsing libraries it exists to test (libxml2, libzip) from a prefix
# where scripts/fuzz-libs built them instrumented like the tree itself, so that the fuzzers
# see their branches and the sanitizers check their memory. Without the prefix (empty: the
# sources could not be had) the system's libraries are used, as in the other trees.
set(DEZODU_FUZZ_LIBS "" CACHE PATH "Prefix of the instrumented libxml2 and libzip for the fuzz tree (scripts/fuzz-libs)")
if(NOT DEZODU_FUZZ)
  return()
endif()
# A prefix other than the one this tree was configured with: forget what was found before.
if(NOT "${DEZODU_FUZZ_LIBS}" STREQUAL "${DEZODU_FUZZ_LIBS_FOUND_WITH}")
  get_cmake_property(cached CACHE_VARIABLES)
  foreach(variable IN LISTS cached)
    if(variable MATCHES "^(LIBXML2_|LibXml2_|__pkg_config_checked_|pkgcfg_lib_)")
      unset(${variable} CACHE)
    endif()
  endforeach()
  set(DEZODU_FUZZ_LIBS_FOUND_WITH "${DEZODU_FUZZ_LIBS}" CACHE INTERNAL "")
endif()
if(DEZODU_FUZZ_LIBS)
  if(NOT EXISTS "${DEZODU_FUZZ_LIBS}/lib/pkgconfig/libxml-2.0.pc" OR NOT EXISTS "${DEZODU_FUZZ_LIBS}/lib/pkgconfig/libzip.pc")
    message(FATAL_ERROR "DEZODU_FUZZ_LIBS=${DEZODU_FUZZ_LIBS} holds no libxml2 and libzip (scripts/fuzz-libs builds them)")
  endif()
  list(PREPEND CMAKE_PREFIX_PATH "${DEZODU_FUZZ_LIBS}")
  set(ENV{PKG_CONFIG_PATH} "${DEZODU_FUZZ_LIBS}/lib/pkgconfig:$ENV{PKG_CONFIG_PATH}")
  message(STATUS "Fuzz tree: libxml2 and libzip from ${DEZODU_FUZZ_LIBS}")
else()
  message(STATUS "Fuzz tree: libxml2 and libzip of the system (not instrumented)")
endif()
