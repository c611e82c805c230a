// Clock valuations: one double per clock of a zone's dimension, entry 0 the
// reference clock (0 in normal use).
#pragma once

#include <vector>

namespace dbm {

/// A clock valuation: n doubles, entry 0 the reference clock.
using valuation_t = std::vector<double>;

} // namespace dbm
