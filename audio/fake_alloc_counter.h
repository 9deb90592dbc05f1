// Tests: counts operator new on the calling thread between begin and end, so
// a test can show that a real-time path allocates nothing. The replacement
// operators live in fake_alloc_counter.cpp; linking it replaces them for the
// whole test program (counting stays off on every other thread).
#pragma once

void alloc_count_begin();
long alloc_count_end();  // allocations since alloc_count_begin
