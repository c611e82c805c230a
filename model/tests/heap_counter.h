// Count of operator new calls in this test program, so a test can check
// that a warm stretch of code allocates nothing from the heap.
#ifndef MODEL_TESTS_HEAP_COUNTER_H
#define MODEL_TESTS_HEAP_COUNTER_H

#include <cstddef>

/** Number of operator new calls made so far by the test program. */
size_t heapAllocationCount();

#endif
