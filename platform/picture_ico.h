#pragma once
// ICO and CUR files: the directory of their images, the one-image file of an entry, and their
// decoding for decode_picture. The icon code (icon.h) reads its directories here too, so that one
// reader serves every use of these files.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/picture.h"

namespace ferrowick {

enum class IconFileType : uint32_t { ICON = 1, CURSOR = 2 };

// One entry of the directory, as the file states it; nothing here is checked against the file.
struct IconEntry {
  size_t at = 0;         // where the 16-byte entry stands in the file
  uint32_t width = 0;    // the width byte: 0 means 256 pixels
  uint32_t colours = 0;  // the colour count byte: 0 for 256 colours or more
  uint64_t size = 0;     // how many bytes the image has
  uint64_t offset = 0;   // where they start
};

// The directory of an icon or cursor file of `type`: nothing when the bytes do not start with the
// header of that type (reserved 0, the type, a count of one image or more) and the whole
// directory.
std::optional<std::vector<IconEntry>> read_icon_directory(std::string_view bytes,
                                                          IconFileType type);

// The icon file of the one image `entry` of `ico`, its entry unchanged but for the offset; nothing
// when the image has no bytes or its bytes run past the end of the file.
std::optional<std::string> single_image_icon(std::string_view ico, const IconEntry& entry);

// Decodes an icon or cursor file (the image SDL_image picks, pixels through it). Every image of
// the directory is first checked against the pixel limit, whichever one is decoded, also one
// whose header the file cuts off: nothing when one exceeds it, or when the decoder fails.
std::optional<Picture> decode_icon(std::string_view bytes, IconFileType type);

}  // namespace ferrowick
