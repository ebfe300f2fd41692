# usearch headers, pinned: a system copy when one is found, else the npm registry
# package's include/ folder (the tarball is checked against its known digest; no
# script of the package is run). With BRENMAR_TOVASK_NUMKONG the package's NumKong
# folder also provides usearch's SIMD distance kernels, compiled here with dynamic
# dispatch, so the index measures bf16 distances with the best kernels this CPU has.
set(USEARCH_VERSION 2.26.2)
set(USEARCH_SHA256 cb4ed21906924412cb928ac50bc3bdf24b75f6f5840d44101c8d54bfbb424c81)
option(BRENMAR_TOVASK_NUMKONG "Build usearch with its NumKong SIMD kernels" ON)

set(_usearch_root "${CMAKE_SOURCE_DIR}/third_party/usearch-${USEARCH_VERSION}")

# Extracts the package's folder `package/<part>` to ${_usearch_root}/<part>.
function(usearch_fetch part)
  if(EXISTS "${_usearch_root}/${part}")
    return()
  endif()
  find_program(NPM_EXECUTABLE npm REQUIRED)
  set(_work "${CMAKE_BINARY_DIR}/usearch-download")
  set(_tgz "${_work}/usearch-${USEARCH_VERSION}.tgz")
  if(NOT EXISTS "${_tgz}")
    file(MAKE_DIRECTORY "${_work}")
    execute_process(
      COMMAND "${NPM_EXECUTABLE}" pack "usearch@${USEARCH_VERSION}" --silent
      WORKING_DIRECTORY "${_work}"
      RESULT_VARIABLE _rc OUTPUT_QUIET)
    if(NOT _rc EQUAL 0 OR NOT EXISTS "${_tgz}")
      message(FATAL_ERROR "could not fetch the usearch ${USEARCH_VERSION} package with npm")
    endif()
  endif()
  file(SHA256 "${_tgz}" _sha)
  if(NOT _sha STREQUAL USEARCH_SHA256)
    file(REMOVE "${_tgz}")
    message(FATAL_ERROR "usearch package digest mismatch: ${_sha}")
  endif()
  file(REMOVE_RECURSE "${_work}/x")
  file(ARCHIVE_EXTRACT INPUT "${_tgz}" DESTINATION "${_work}/x" PATTERNS "package/${part}")
  get_filename_component(_parent "${_usearch_root}/${part}" DIRECTORY)
  file(MAKE_DIRECTORY "${_parent}")
  file(RENAME "${_work}/x/package/${part}" "${_usearch_root}/${part}")
endfunction()

find_path(USEARCH_INCLUDE_DIR usearch/index_dense.hpp)
if(NOT USEARCH_INCLUDE_DIR OR BRENMAR_TOVASK_NUMKONG)
  # The kernels must match the headers: both come from the pinned package.
  usearch_fetch(include)
  set(USEARCH_INCLUDE_DIR "${_usearch_root}/include" CACHE PATH "" FORCE)
endif()

add_library(usearch_headers INTERFACE)
target_include_directories(usearch_headers SYSTEM INTERFACE "${USEARCH_INCLUDE_DIR}")
target_compile_definitions(usearch_headers INTERFACE USEARCH_USE_OPENMP=0)
message(STATUS "usearch headers: ${USEARCH_INCLUDE_DIR}")

if(NOT BRENMAR_TOVASK_NUMKONG)
  target_compile_definitions(usearch_headers INTERFACE USEARCH_USE_NUMKONG=0)
  return()
endif()

usearch_fetch(numkong/include)
usearch_fetch(numkong/c)
usearch_fetch(numkong/probes)
set(_nk "${_usearch_root}/numkong")
enable_language(C)

# Which x86 kernel families this compiler can build (the package's own probes and flags).
# Each family is compiled with its target attribute and chosen at run time by CPU.
set(_nk_definitions NK_DYNAMIC_DISPATCH=1 NK_NATIVE_BF16=0 NK_NATIVE_F16=0)
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
  set(_nk_probes
      "HASWELL|x86_haswell.c|-mavx2 -mfma -mf16c"
      "SKYLAKE|x86_skylake.c|-mavx512f -mavx512bw -mavx512dq -mavx512vl"
      "ICELAKE|x86_icelake.c|-mavx512vnni -mavx512vl"
      "GENOA|x86_genoa.c|-mavx512bf16 -mavx512vl"
      "SAPPHIRE|x86_sapphire.c|-mavx512fp16 -mavx512vl"
      "SAPPHIREAMX|x86_sapphireamx.c|-mamx-tile -mamx-int8"
      "GRANITEAMX|x86_graniteamx.c|-mamx-tile -mamx-fp16"
      "DIAMOND|x86_diamond.c|-mavx10.2-512"
      "TURIN|x86_turin.c|-mavx512vp2intersect"
      "ALDER|x86_alder.c|-mavxvnni"
      "SIERRA|x86_sierra.c|-mavxvnniint8")
  foreach(_probe ${_nk_probes})
    string(REPLACE "|" ";" _fields "${_probe}")
    list(GET _fields 0 _name)
    list(GET _fields 1 _file)
    list(GET _fields 2 _flags)
    if(NOT DEFINED NK_PROBE_${_name})
      try_compile(_ok "${CMAKE_BINARY_DIR}/numkong-probes/${_name}" "${_nk}/probes/${_file}"
                  COMPILE_DEFINITIONS ${_flags})
      set(NK_PROBE_${_name} ${_ok} CACHE INTERNAL "")
    endif()
    if(NK_PROBE_${_name})
      list(APPEND _nk_definitions NK_TARGET_${_name}=1)
    else()
      list(APPEND _nk_definitions NK_TARGET_${_name}=0)
    endif()
  endforeach()
endif()

file(GLOB _nk_sources "${_nk}/c/numkong.c" "${_nk}/c/dispatch_*.c")
add_library(usearch_numkong STATIC ${_nk_sources})
set_target_properties(usearch_numkong PROPERTIES C_STANDARD 11 C_STANDARD_REQUIRED ON)
target_include_directories(usearch_numkong SYSTEM PUBLIC "${_nk}/include")
target_compile_definitions(usearch_numkong PUBLIC ${_nk_definitions})
target_compile_options(usearch_numkong PRIVATE -w)
target_link_libraries(usearch_headers INTERFACE usearch_numkong)
target_compile_definitions(usearch_headers INTERFACE USEARCH_USE_NUMKONG=1)
message(STATUS "usearch NumKong kernels: ${_nk_definitions}")
