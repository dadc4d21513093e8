#pragma once
// A real segmentation fault for crash tests: a write to a page that allows no
// access. The sanitizers check null stores themselves and would end the
// process their own way; this store they let through to the hardware.

#include <sys/mman.h>

#include <cstdio>
#include <cstdlib>

namespace hbtest {

// Prints "fault-address 0x…" first, so that a test can match the record.
[[noreturn]] inline void writeToAnInaccessiblePage() {
  void* page = ::mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (page == MAP_FAILED) std::abort();
  std::printf("fault-address %p\n", page);
  std::fflush(stdout);
  *static_cast<volatile int*>(page) = 1;
  std::abort();  // not reached
}

}  // namespace hbtest
