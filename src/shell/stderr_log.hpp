#pragma once
// Log lines ("LEVEL target: message") to stderr, from Info up; for the Linux agent and the
// console host. Each line is written whole and flushed.

namespace quorvane {

void install_stderr_log();

}  // namespace quorvane
