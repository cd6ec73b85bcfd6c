#pragma once
// The operating system's own texts for its error codes, in the forms that error
// messages end with. Safe to call from any thread.

#include <cstdint>
#include <string>

namespace quorvane::text {

// "<system message> (os error <code>)" for an errno value on Linux and a Win32 error
// code (GetLastError) on Windows, e.g. "No such file or directory (os error 2)" or
// "The system cannot find the file specified. (os error 2)".
std::string os_error_text(int code);

// os_error_text of errno (Linux) or GetLastError() (Windows). Call it right after
// the failed call, before anything else can overwrite the code.
std::string last_os_error_text();

// "<system message> (0x8007000E)": a failed Win32 or COM call's HRESULT with eight
// upper-case hexadecimal digits. Only the Windows layer has such codes; elsewhere
// the message is a generic "Error".
std::string hresult_text(std::int32_t hr);

}  // namespace quorvane::text
