// Replacement operator new/delete that count the allocations of a thread
// while it has counting on (fake_alloc_counter.h).
#include "audio/fake_alloc_counter.h"

#include <cstdlib>
#include <new>

// The replacement pairs malloc with free, which the compiler cannot see
// through once it inlines them.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {
thread_local bool t_counting = false;
thread_local long t_count = 0;

void* counted(std::size_t n) {
  if (t_counting) ++t_count;
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
}  // namespace

void alloc_count_begin() {
  t_count = 0;
  t_counting = true;
}
long alloc_count_end() {
  t_counting = false;
  return t_count;
}

void* operator new(std::size_t n) { return counted(n); }
void* operator new[](std::size_t n) { return counted(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
