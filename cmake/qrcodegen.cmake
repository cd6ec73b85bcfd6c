# The QR-code encoder, as the target quorvane_qrcodegen (include it as "qrcodegen.hpp").
#
# Linux links Debian's libqrcodegencpp. The Windows build compiles the same library from
# Debian's source package `qr-code-generator`, fetched once into the build tree: Debian's
# installed header is patched (an extra member in QrSegment), so the upstream header and
# source from the .orig tarball are compiled together.

if(NOT WIN32)
  find_path(QUORVANE_QRCODEGEN_INCLUDE qrcodegen.hpp PATH_SUFFIXES qrcodegen REQUIRED)
  find_library(QUORVANE_QRCODEGEN_LIBRARY qrcodegencpp REQUIRED)
  add_library(quorvane_qrcodegen INTERFACE)
  target_include_directories(quorvane_qrcodegen SYSTEM INTERFACE "${QUORVANE_QRCODEGEN_INCLUDE}")
  target_link_libraries(quorvane_qrcodegen INTERFACE "${QUORVANE_QRCODEGEN_LIBRARY}")
  return()
endif()

set(qr_root "${CMAKE_BINARY_DIR}/third_party/qrcodegen")
set(qr_download "${qr_root}/download")

# apt-get source needs a deb-src line. A private source list and private index folders keep
# the machine's own apt configuration untouched.
function(quorvane_fetch_qrcodegen_source)
  set(apt_dir "${qr_root}/apt")
  file(MAKE_DIRECTORY "${apt_dir}/lists/partial" "${apt_dir}/cache/archives/partial"
                      "${apt_dir}/parts" "${qr_download}")
  set(list_file "${apt_dir}/deb-src.sources")
  if(EXISTS /etc/apt/sources.list.d/debian.sources)
    file(READ /etc/apt/sources.list.d/debian.sources sources)
    string(REGEX REPLACE "(^|\n)Types:[^\n]*" "\\1Types: deb-src" sources "${sources}")
  elseif(EXISTS /etc/apt/sources.list)
    file(STRINGS /etc/apt/sources.list lines REGEX "^deb ")
    set(sources "")
    foreach(line IN LISTS lines)
      string(REGEX REPLACE "^deb " "deb-src " line "${line}")
      string(APPEND sources "${line}\n")
    endforeach()
    set(list_file "${apt_dir}/deb-src.list")
  else()
    message(FATAL_ERROR "qrcodegen: no Debian package source found in /etc/apt")
  endif()
  file(WRITE "${list_file}" "${sources}")

  set(apt_options
    -o "Dir::Etc::SourceList=${list_file}"
    -o "Dir::Etc::SourceParts=${apt_dir}/parts"
    -o "Dir::State::Lists=${apt_dir}/lists"
    -o "Dir::Cache=${apt_dir}/cache"
    # As root apt hands downloads to the _apt user, who may not write into the build tree.
    -o "APT::Sandbox::User=root")
  message(STATUS "qrcodegen: fetching Debian's source package qr-code-generator")
  execute_process(COMMAND apt-get ${apt_options} -q update
    RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "qrcodegen: apt-get update failed: ${err}")
  endif()
  # Only the upstream tarball is needed; a missing Debian patch tarball on a mirror makes
  # apt-get fail although the .orig tarball arrived (apt checks each file's hash).
  execute_process(COMMAND apt-get ${apt_options} -q source --download-only qr-code-generator
    WORKING_DIRECTORY "${qr_download}" RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE err)
  file(GLOB tarball "${qr_download}/qr-code-generator_*.orig.tar.*")
  if(NOT tarball)
    message(FATAL_ERROR "qrcodegen: apt-get source gave no .orig tarball (exit ${rc}): ${err}")
  endif()
endfunction()

file(GLOB qr_tarball "${qr_download}/qr-code-generator_*.orig.tar.*")
if(NOT qr_tarball)
  quorvane_fetch_qrcodegen_source()
  file(GLOB qr_tarball "${qr_download}/qr-code-generator_*.orig.tar.*")
endif()
list(GET qr_tarball 0 qr_tarball)

set(qr_source "${qr_root}/source")
if(NOT EXISTS "${qr_source}/.extracted" OR "${qr_tarball}" IS_NEWER_THAN "${qr_source}/.extracted")
  file(REMOVE_RECURSE "${qr_source}")
  file(ARCHIVE_EXTRACT INPUT "${qr_tarball}" DESTINATION "${qr_source}")
  file(TOUCH "${qr_source}/.extracted")
endif()
file(GLOB qr_cpp_dir LIST_DIRECTORIES true "${qr_source}/*/cpp")
if(NOT EXISTS "${qr_cpp_dir}/qrcodegen.cpp")
  message(FATAL_ERROR "qrcodegen: cpp/qrcodegen.cpp not found in ${qr_tarball}")
endif()

add_library(quorvane_qrcodegen STATIC "${qr_cpp_dir}/qrcodegen.cpp")
target_include_directories(quorvane_qrcodegen SYSTEM PUBLIC "${qr_cpp_dir}")
target_compile_options(quorvane_qrcodegen PRIVATE -w)
