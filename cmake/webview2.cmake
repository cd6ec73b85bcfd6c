# The WebView2 SDK for the Windows window, restored from NuGet by scripts/restore-webview2.sh
# (run by the install step). Sets QUORVANE_WEBVIEW2_FOUND and, when found, the imported
# target quorvane_webview2 (include folders: the SDK's own header, then the shims generated
# here) and QUORVANE_WEBVIEW2_LOADER (the x64 WebView2Loader.dll to ship beside the program).
set(QUORVANE_WEBVIEW2_FOUND OFF)
file(STRINGS "${PROJECT_SOURCE_DIR}/scripts/webview2-sdk/webview2-sdk.csproj" _wv2_ref
     REGEX "Include=\"Microsoft.Web.WebView2\" Version=")
string(REGEX REPLACE ".*Version=\"([^\"]+)\".*" "\\1" _wv2_version "${_wv2_ref}")
set(_wv2_root
    "${PROJECT_SOURCE_DIR}/build/webview2-sdk/packages/microsoft.web.webview2/${_wv2_version}/build/native")
set(_wv2_header "${_wv2_root}/include/WebView2.h")
set(QUORVANE_WEBVIEW2_LOADER "${_wv2_root}/x64/WebView2Loader.dll")

if(NOT EXISTS "${_wv2_header}" OR NOT EXISTS "${QUORVANE_WEBVIEW2_LOADER}")
  message(WARNING
    "WebView2 SDK ${_wv2_version} not found under build/webview2-sdk: the Windows window "
    "(quorvane-agent.exe) is left out of this build. Run scripts/restore-webview2.sh "
    "(it needs the .NET SDK's `dotnet`), then configure again.")
  return()
endif()

# Shims, generated: mingw spells the header `eventtoken.h` (the SDK includes `EventToken.h`,
# which a case-sensitive file system doesn't find), and mingw's __uuidof needs each
# interface's IID declared, which the SDK's header only carries as MIDL_INTERFACE strings.
set(_wv2_shims "${CMAKE_BINARY_DIR}/webview2-shims")
file(WRITE "${_wv2_shims}/EventToken.h.in" "#pragma once\n#include <eventtoken.h>\n")
configure_file("${_wv2_shims}/EventToken.h.in" "${_wv2_shims}/EventToken.h" COPYONLY)

file(STRINGS "${_wv2_header}" _wv2_lines REGEX "MIDL_INTERFACE\\(\"|^    [A-Za-z0-9_]+ : public ")
set(_wv2_uuids "#pragma once\n// Generated from WebView2.h ${_wv2_version} by cmake/webview2.cmake.\n#include \"WebView2.h\"\n")
set(_wv2_guid "")
foreach(line IN LISTS _wv2_lines)
  if(line MATCHES "MIDL_INTERFACE\\(\"([0-9a-fA-F-]+)\"\\)")
    set(_wv2_guid "${CMAKE_MATCH_1}")
  elseif(_wv2_guid AND line MATCHES "^    ([A-Za-z0-9_]+) : public ")
    set(_name "${CMAKE_MATCH_1}")
    string(REPLACE "-" "" _hex "${_wv2_guid}")
    string(SUBSTRING "${_hex}" 0 8 _l)
    string(SUBSTRING "${_hex}" 8 4 _w1)
    string(SUBSTRING "${_hex}" 12 4 _w2)
    set(_bytes "")
    foreach(i RANGE 16 30 2)
      string(SUBSTRING "${_hex}" ${i} 2 _b)
      string(APPEND _bytes ", 0x${_b}")
    endforeach()
    string(APPEND _wv2_uuids "__CRT_UUID_DECL(${_name}, 0x${_l}, 0x${_w1}, 0x${_w2}${_bytes})\n")
    set(_wv2_guid "")
  endif()
endforeach()
file(WRITE "${_wv2_shims}/webview2_uuids.h.in" "${_wv2_uuids}")
configure_file("${_wv2_shims}/webview2_uuids.h.in" "${_wv2_shims}/webview2_uuids.h" COPYONLY)

add_library(quorvane_webview2 INTERFACE)
target_include_directories(quorvane_webview2 SYSTEM INTERFACE "${_wv2_root}/include" "${_wv2_shims}")
set(QUORVANE_WEBVIEW2_FOUND ON)
message(STATUS "WebView2 SDK ${_wv2_version}: ${_wv2_root}")
