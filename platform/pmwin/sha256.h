// SHA-256, for the dump's fingerprint of a clipboard bitmap (no crypto
// library is among the dependencies, so it is written out here).
#pragma once

#include <cstddef>
#include <string>

namespace pmwin {
std::string Sha256Hex(const void* data, size_t size);
}
