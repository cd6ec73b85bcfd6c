#pragma once
// Hands memory that the allocator keeps free back to the system. The C library's allocator
// keeps what a burst of work freed (the catalog's merge at a server start, on a thread of
// its own and so in an arena of its own) resident for later use; an agent that then idles
// for hours never uses it. Where the allocator has no such call, this does nothing.

namespace quorvane {

void release_free_memory();

}  // namespace quorvane
