# usearch headers, pinned: with BRENMAR_TOVASK_NUMKONG off, a system copy when one is found;
# else the npm registry package, unpacked into the build folder (no script of the package is
# run). With BRENMAR_TOVASK_NUMKONG the package's NumKong folder also provides usearch's SIMD
# distance kernels, compiled here with dynamic dispatch, so the index measures bf16 distances
# with the best kernels this CPU has.
set(USEARCH_VERSION 2.26.2)
set(USEARCH_SHA256 cb4ed21906924412cb928ac50bc3bdf24b75f6f5840d44101c8d54bfbb424c81)
option(BRENMAR_TOVASK_NUMKONG "Build usearch with its NumKong SIMD kernels" ON)

# Makes ${root} an unpacked copy of the pinned package's parts that the build uses. A copy is
# used only while its stamp records the package's digest; any other is unpacked anew, from the
# kept tarball when that still has the digest, else from a fresh download.
function(usearch_unpack root)
  set(_stamp "${root}/.package-sha256")
  if(EXISTS "${_stamp}")
    file(READ "${_stamp}" _recorded)
    if(_recorded STREQUAL USEARCH_SHA256)
      return()
    endif()
  endif()
  set(_work "${CMAKE_BINARY_DIR}/_deps/usearch-download")
  set(_tgz "${_work}/usearch-${USEARCH_VERSION}.tgz")
  if(EXISTS "${_tgz}")
    file(SHA256 "${_tgz}" _sha)
    if(NOT _sha STREQUAL USEARCH_SHA256)
      file(REMOVE "${_tgz}")
    endif()
  endif()
  if(NOT EXISTS "${_tgz}")
    find_program(NPM_EXECUTABLE npm REQUIRED)
    file(MAKE_DIRECTORY "${_work}")
    message(STATUS "Fetching usearch ${USEARCH_VERSION} with npm")
    execute_process(
      COMMAND "${NPM_EXECUTABLE}" pack "usearch@${USEARCH_VERSION}" --ignore-scripts --loglevel=error
      WORKING_DIRECTORY "${_work}"
      RESULT_VARIABLE _rc OUTPUT_QUIET ERROR_VARIABLE _npm_error)
    if(NOT _rc EQUAL 0 OR NOT EXISTS "${_tgz}")
      string(STRIP "${_npm_error}" _npm_error)
      message(NOTICE "${_npm_error}")
      message(FATAL_ERROR "npm could not fetch the usearch ${USEARCH_VERSION} package "
                          "(exit status ${_rc}); its error is above")
    endif()
    file(SHA256 "${_tgz}" _sha)
    if(NOT _sha STREQUAL USEARCH_SHA256)
      file(REMOVE "${_tgz}")
      message(FATAL_ERROR "usearch ${USEARCH_VERSION} package digest mismatch: got ${_sha}, "
                          "expected ${USEARCH_SHA256}")
    endif()
  endif()
  file(REMOVE_RECURSE "${root}" "${_work}/x")
  file(ARCHIVE_EXTRACT INPUT "${_tgz}" DESTINATION "${_work}/x"
       PATTERNS package/include package/numkong/include package/numkong/c package/numkong/probes)
  file(RENAME "${_work}/x/package" "${root}")
  file(REMOVE_RECURSE "${_work}/x")
  file(WRITE "${_stamp}" "${USEARCH_SHA256}")
endfunction()

set(_usearch_root "${CMAKE_BINARY_DIR}/_deps/usearch-${USEARCH_VERSION}")
if(NOT BRENMAR_TOVASK_NUMKONG)
  find_path(USEARCH_INCLUDE_DIR usearch/index_dense.hpp)
endif()
if(BRENMAR_TOVASK_NUMKONG OR NOT USEARCH_INCLUDE_DIR)
  # The kernels must match the headers: both come from the pinned package.
  usearch_unpack("${_usearch_root}")
  set(_usearch_include "${_usearch_root}/include")
else()
  set(_usearch_include "${USEARCH_INCLUDE_DIR}")
endif()

add_library(usearch_headers INTERFACE)
target_include_directories(usearch_headers SYSTEM INTERFACE "${_usearch_include}")
target_compile_definitions(usearch_headers INTERFACE USEARCH_USE_OPENMP=0)
message(STATUS "usearch headers: ${_usearch_include}")

if(NOT BRENMAR_TOVASK_NUMKONG)
  target_compile_definitions(usearch_headers INTERFACE USEARCH_USE_NUMKONG=0)
  return()
endif()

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
