# Header-only libraries come from Debian's packages. The cross build must never see
# /usr/include itself (glibc headers would shadow mingw's), so it gets a folder of
# symlinks to just the libraries it needs.
set(QUORVANE_THIRD_PARTY_INCLUDE "${CMAKE_BINARY_DIR}/third_party/include")
file(MAKE_DIRECTORY "${QUORVANE_THIRD_PARTY_INCLUDE}")
foreach(lib boost fmt nlohmann stb)
  if(NOT EXISTS "/usr/include/${lib}")
    message(FATAL_ERROR "/usr/include/${lib} is missing: run scripts/install-deps.sh")
  endif()
  file(CREATE_LINK "/usr/include/${lib}" "${QUORVANE_THIRD_PARTY_INCLUDE}/${lib}" SYMBOLIC)
endforeach()

add_library(quorvane_third_party INTERFACE)
target_include_directories(quorvane_third_party SYSTEM INTERFACE "${QUORVANE_THIRD_PARTY_INCLUDE}")
target_compile_definitions(quorvane_third_party INTERFACE
  BOOST_ASIO_NO_DEPRECATED
  BOOST_ASIO_DISABLE_BOOST_COROUTINE
  BOOST_ALL_NO_LIB
  FMT_HEADER_ONLY
)
find_package(Threads REQUIRED)
target_link_libraries(quorvane_third_party INTERFACE Threads::Threads)
if(WIN32)
  target_link_libraries(quorvane_third_party INTERFACE ws2_32 mswsock bcrypt)
  # One Asio threading back-end for the whole program, whatever a file includes first
  # (the header says why). Boost is reachable in this build only through this target, so
  # every file that can use Asio gets it; tests/tools/check-asio-threading.sh checks the objects.
  target_compile_options(quorvane_third_party INTERFACE
    "$<$<COMPILE_LANGUAGE:CXX>:SHELL:-include ${CMAKE_CURRENT_LIST_DIR}/asio_windows_threads.hpp>")
endif()
