// The platform's wildcards: "*" and "?", letter case ignored, and a
// trailing ".*" that also matches names without a dot ("*.*" is everything).
#pragma once

#include <string_view>

namespace dos {

bool WildcardMatch(std::string_view pattern, std::string_view name);

}  // namespace dos
