#pragma once
#include "platform/text.h"

namespace ferrowick {

// Apostrophes become U+2019 first; then the GBK text, read as characters, is encoded as
// ECMAScript escape() does: A-Z a-z 0-9 @ * _ + - . / stay, every other UTF-16 unit below 0x100
// becomes "%XX", every other unit "%uXXXX" (upper-case hex). The empty text when the escaping
// fails: the text is not valid GBK (encoding.h's table).
Text escape_url_text(std::string_view gbk);

}  // namespace ferrowick
