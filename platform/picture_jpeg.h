#pragma once
#include <optional>
#include <string_view>

#include "platform/picture.h"

namespace ferrowick {

// Decodes a JPEG through libjpeg: grey, RGB and CMYK (Adobe's inverted ink too). Nothing for a
// picture above the pixel limit, corrupt or truncated data (at its first warning), more than 500
// scans or scans x blocks above 8 million, or libjpeg memory above 24 MB.
std::optional<Picture> decode_jpeg(std::string_view bytes);

}  // namespace ferrowick
