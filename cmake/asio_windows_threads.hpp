// Read first in every C++ translation unit of the Windows build (cmake/dependencies.cmake).
// Asio picks its threading back-end once per translation unit, when its configuration is
// first read: POSIX threads if mingw's pthread headers came before it (the posix toolchain's
// <thread>, <future> and <mutex> include them), Windows threads otherwise. Files that include
// the standard headers before Boost would then define other classes under the same names as
// the rest of the program (its io_context would not join the timer thread it started, for
// one). Reading the configuration before anything else settles it for all of them: Windows
// threads, Asio's own choice on Windows.
#pragma once
#include <boost/asio/detail/config.hpp>
#if defined(BOOST_ASIO_HAS_PTHREADS)
#error "the Windows build uses Asio's Windows threads: nothing may choose POSIX threads for it"
#endif
