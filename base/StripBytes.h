// The size of the strips in which rows move from a decoder to the raw image
// file and back: large enough that a picture costs few calls and system
// calls, small enough to stay in cache while it is converted and to come
// from the reused heap rather than from fresh pages.
#pragma once

#include <cstddef>

namespace base {

inline constexpr std::size_t kStripBytes = std::size_t(64) << 10;

} // namespace base
