// Count of operator new calls in a test program that links the heap_counter
// library, so a test can check that a warm stretch of code allocates nothing
// from the heap.
#ifndef FOUNDATION_TESTING_HEAP_COUNTER_H
#define FOUNDATION_TESTING_HEAP_COUNTER_H

#include <cstddef>

/** Number of operator new calls made so far by the test program. */
size_t heapAllocationCount();

#endif
