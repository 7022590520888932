// Counts heap allocations of the whole program: linking alloc_counter.cpp replaces the global
// operator new. Single-threaded benchmarks read the count before and after their loop.
#pragma once

#include <cstddef>

std::size_t AllocationCount();
