// Colour profiles for tests and benchmarks, and Little CMS's own calculator
// (transicc) for the values a conversion should give.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace test_colour {

// Installed with colord-data.
inline const char* const kAdobeRgbFile = "/usr/share/color/icc/colord/AdobeRGB1998.icc";
inline const char* const kSrgbFile = "/usr/share/color/icc/colord/sRGB.icc";

// Made with Little CMS: Display P3 (DCI-P3 primaries, D65 white, the sRGB
// curve), a grey of a pure power curve, and a CMYK printing profile (a
// CMYK to Lab table from a simple ink model).
std::vector<uint8_t> DisplayP3Profile();
std::vector<uint8_t> GreyProfile(double gamma);
std::vector<uint8_t> CmykProfile();

// Each value (samples 0 to 255, one per channel of the input profile)
// through transicc from `input` to `output` (profile files, or its built-in
// names such as "*sRGB"), relative colorimetric with black-point
// compensation, rounded and clipped to 0 to 255. Empty when transicc fails.
std::vector<std::array<int, 3>> Transicc(const std::string& input, const std::string& output,
                                         const std::vector<std::vector<int>>& values);

}  // namespace test_colour
