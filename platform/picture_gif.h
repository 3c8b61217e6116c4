#pragma once
#include <optional>
#include <string_view>

#include "platform/picture.h"

namespace ferrowick {

// Decodes a GIF (87a or 89a), every frame a whole picture of the screen size composed as the
// graphic controls say. Nothing for a file that breaks off before its trailer, corrupt LZW data,
// more than 5,000 frames, or a screen or an image whose frames together exceed the pixel limit.
// The memory held is the frames' own: no canvas beside them.
std::optional<Picture> decode_gif(std::string_view bytes);

}  // namespace ferrowick
