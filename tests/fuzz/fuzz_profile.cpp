// Colour profiles as a file may embed them: the bytes are taken as the
// profile of an image of each pel layout and as the screen's profile, and a
// few pels of every kind go through what comes of it.
#include <cstdint>
#include <vector>

#include "platform/mmio/colour.h"
#include "platform/mmio/display_profile.h"

namespace {

void ConvertSome(const mmio::Conversion& conversion) {
  // Corners and the middle of the cube, four samples a pel for every layout.
  uint8_t in[] = {0, 0, 0, 0, 255, 255, 255, 255, 255, 0, 0, 128, 0, 255, 0, 64, 0, 0, 255, 255, 128, 128, 128, 0};
  uint8_t out[sizeof in];
  conversion.Convert(in, out, 3);
  conversion.Convert(in, in, 3);
  std::array<RGB2, 256> palette{};
  palette[1] = RGB2{255, 128, 0, 0};
  conversion.ConvertPalette(palette, 256);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  mmio::FileColour colour;
  colour.icc.assign(data, data + size);
  for (mmio::PelLayout layout : {mmio::PelLayout::Bgr, mmio::PelLayout::Rgba, mmio::PelLayout::Bgra,
                                 mmio::PelLayout::Cmyk, mmio::PelLayout::CmykInverted})
    ConvertSome(mmio::Conversion::For(colour, layout));

  mmio::SetScreenProfile(colour.icc);
  mmio::FileColour adobe;
  adobe.adobeRgb = true;
  ConvertSome(mmio::Conversion::For(mmio::FileColour{}, mmio::PelLayout::Bgr));
  ConvertSome(mmio::Conversion::For(adobe, mmio::PelLayout::Rgba));
  mmio::SetScreenProfile({});
  return 0;
}
