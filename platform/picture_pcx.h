#pragma once
#include <optional>
#include <string_view>

#include "platform/picture.h"

namespace ferrowick {

// Decodes a PCX picture (ZSoft, any version byte): 1 bit per pixel in 1 to 4 planes with the
// header's palette, 8 bits in one plane with the 256-colour palette that follows the pixels, or
// 8 bits in three planes (RGB); run-length encoded or, for encoding 0, stored. Nothing for other
// depths, a picture above the pixel limit, a scan line shorter than its pixels or longer than
// twice them plus two bytes, or data that ends before the last line. A run whose count is 0 writes
// nothing, and a run may go on into the next line. The work is linear in the pixels.
std::optional<Picture> decode_pcx(std::string_view bytes);

}  // namespace ferrowick
