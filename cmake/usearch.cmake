# usearch headers, pinned: a system copy when one is found, else the npm registry
# package's include/ folder (the tarball is checked against its known digest; no
# script of the package is run).
set(USEARCH_VERSION 2.26.2)
set(USEARCH_SHA256 cb4ed21906924412cb928ac50bc3bdf24b75f6f5840d44101c8d54bfbb424c81)

find_path(USEARCH_INCLUDE_DIR usearch/index_dense.hpp)
if(NOT USEARCH_INCLUDE_DIR)
  set(_usearch_root "${CMAKE_SOURCE_DIR}/third_party/usearch-${USEARCH_VERSION}")
  if(NOT EXISTS "${_usearch_root}/include/usearch/index_dense.hpp")
    find_program(NPM_EXECUTABLE npm REQUIRED)
    set(_work "${CMAKE_BINARY_DIR}/usearch-download")
    file(MAKE_DIRECTORY "${_work}")
    execute_process(
      COMMAND "${NPM_EXECUTABLE}" pack "usearch@${USEARCH_VERSION}" --silent
      WORKING_DIRECTORY "${_work}"
      RESULT_VARIABLE _rc)
    set(_tgz "${_work}/usearch-${USEARCH_VERSION}.tgz")
    if(NOT _rc EQUAL 0 OR NOT EXISTS "${_tgz}")
      message(FATAL_ERROR "could not fetch the usearch ${USEARCH_VERSION} package with npm")
    endif()
    file(SHA256 "${_tgz}" _sha)
    if(NOT _sha STREQUAL USEARCH_SHA256)
      message(FATAL_ERROR "usearch package digest mismatch: ${_sha}")
    endif()
    file(ARCHIVE_EXTRACT INPUT "${_tgz}" DESTINATION "${_work}/x" PATTERNS package/include)
    file(REMOVE_RECURSE "${_usearch_root}")
    file(MAKE_DIRECTORY "${_usearch_root}")
    file(RENAME "${_work}/x/package/include" "${_usearch_root}/include")
  endif()
  set(USEARCH_INCLUDE_DIR "${_usearch_root}/include")
endif()

add_library(usearch_headers INTERFACE)
target_include_directories(usearch_headers SYSTEM INTERFACE "${USEARCH_INCLUDE_DIR}")
target_compile_definitions(usearch_headers INTERFACE USEARCH_USE_NUMKONG=0 USEARCH_USE_OPENMP=0)
message(STATUS "usearch headers: ${USEARCH_INCLUDE_DIR}")
