#pragma once
// The formats that SDL_image decodes for decode_picture: BMP, and the images of ICO and CUR files
// (picture_ico.h reads their directories and checks them first).
#include <optional>
#include <string_view>

#include "platform/picture.h"

namespace ferrowick {

// Decodes a BMP whose header states a known depth and a size within the pixel limit; nothing
// otherwise, or when the decoder fails.
std::optional<Picture> decode_bmp(std::string_view bytes);

enum class SdlIconFormat { ICO, CUR };

// Decodes with SDL_image an icon or cursor file whose every image has been checked against the
// pixel limit; nothing when it fails or its picture is above the limit all the same.
std::optional<Picture> decode_checked_icon(std::string_view bytes, SdlIconFormat format);

}  // namespace ferrowick
