#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace ferrowick {

// The safe form of handing an address (often from a remote page) to the desktop: a bare host name
// (letters, digits, dots, hyphens, an optional port) becomes http://host; an http or https URL with
// a host is taken as it is; anything else (other schemes, paths, programs, spaces, control bytes)
// gives nothing. The address is GBK; the result is UTF-8.
std::optional<std::string> safe_open_address(std::string_view gbk_address);

}  // namespace ferrowick
