/*
 * Instantiates the three waiting orders once per key type, matching the header's extern
 * declarations.
 */
#include "explore/state_order.h"

template class QueueOrder<const void*>;
template class StackOrder<const void*>;
template class PriorityOrder<const void*>;
template class QueueOrder<indexed_key_t>;
template class StackOrder<indexed_key_t>;
template class PriorityOrder<indexed_key_t>;
