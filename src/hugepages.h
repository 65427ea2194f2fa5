// Huge pages for the memory allocator during site builds.
#pragma once

namespace qel::hugepages {

// Site builds allocate hundreds of megabytes in small pieces, and where the system grants huge
// pages only on request, glibc's allocator asks for them only when told so by GLIBC_TUNABLES,
// which it reads at start. For a command that builds a site this starts the program again, once,
// with that tunable set; it returns when there is nothing to do (another command, tunables set by
// the user, huge pages always or never given) or when starting again fails.
void restart_with_huge_pages(int argc, char** argv);

// The same whatever the command: for tools that do a build's heavy work on their own.
void restart_process_with_huge_pages(char** argv);

}  // namespace qel::hugepages
