#pragma once
// The program's icons from ICO bytes: the image of the tray icon, and the images of a window icon.
// The directory is read, and every image decoded, as decode_picture reads an ICO file.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/picture.h"

namespace ferrowick {

// The ICO image that the tray icon is made from: the first directory entry 16 pixels wide with a
// colour count of 16 or more; when none qualifies, the last entry. Returned as a one-image ICO
// file; nothing when the bytes are no icon file.
std::optional<std::string> choose_tray_image(std::string_view ico);

// Every image of an ICO file, in directory order, each decoded from its one-image file by
// decode_picture at its own size; an image that it refuses is left out. The images end where
// their bytes together would exceed the file's or their pixels PICTURE_PIXEL_LIMIT, so that the
// work stays linear in the bytes. None for bytes that are no icon file.
std::vector<Picture> decode_icon_images(std::string_view ico);

}  // namespace ferrowick
