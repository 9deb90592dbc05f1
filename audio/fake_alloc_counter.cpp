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
// The nothrow forms too, or ASan pairs its own nothrow new with the free above.
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  if (t_counting) ++t_count;
  return std::malloc(n ? n : 1);
}
void* operator new[](std::size_t n, const std::nothrow_t& t) noexcept { return operator new(n, t); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
