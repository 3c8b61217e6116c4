#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace ferrowick {

// The program's text: a GBK (code page 936) byte string. Positions are 1-based byte positions, a
// failed search gives -1 and an absent text is the empty text. A byte of 0x80 or above starts a
// two-byte character, whose second byte is never a search position.
using Text = std::string;

// Position of the first occurrence of `sought` that begins at or after `start` (below 1: from
// byte 1; beyond the end: none), tried only at character starts; -1 when there is none or when
// `sought` is empty. The start is tried as given, and the steps go on from it by character. With
// `ignore_case`, ASCII letters compare without regard to case (a two-byte character's bytes
// compare exactly).
int find_text(std::string_view text, std::string_view sought, int start = 0,
              bool ignore_case = false);

// At most `count` bytes from the 1-based `start`, cut at the end of the text; the empty text when
// start < 1, start > length or count <= 0. It may split a two-byte character.
Text text_middle(std::string_view text, int start, int count);

// The pieces between occurrences of `separator` (sought at character starts), in order. An empty
// piece at the start or between two separators counts, an empty piece at the end is dropped; a
// text without the separator (or with an empty one) is one piece; the empty text gives no piece.
// After a separator the search goes on right after it.
std::vector<Text> split_text(std::string_view text, std::string_view separator);

// The bytes after the first occurrence of `front` up to the first occurrence of `back` at or after
// that point; the empty text when either is missing or empty. Candidates step by GBK character and
// ASCII letters compare without regard to case.
Text text_between(std::string_view text, std::string_view front, std::string_view back);

int text_byte_length(std::string_view text);

// The bytes up to the first NUL byte (all of them when there is none).
Text to_text(std::string_view bytes);
// The decimal ("%d") form.
Text to_text(int value);

// Full-width forms folded to ASCII: the GBK row A3A0..A3FE is the full-width block in the order
// of ASCII 0x20..0x7E (A3B0..A3B9 are the digits ０..９, A3AD the minus sign; byte by byte, so
// A3A4 ￥ and A3FE ￣ fold to "$" and "~"), and A1A1, the ideographic space, becomes a space. Other
// characters are copied; a lone lead byte at the end is copied too.
Text fold_full_width(std::string_view text);

// Full-width digits, letters and signs are folded to ASCII first, then C's atoi / atof rules:
// leading white space skipped, an optional sign, the digits up to the first other character; 0
// when there is no number. to_integer saturates at INT_MIN / INT_MAX when the number lies outside
// the int range (as strtol does); to_number reads as atof in the "C" locale whatever the process
// locale, so the decimal point is always ".".
int to_integer(std::string_view text);
double to_number(std::string_view text);

}  // namespace ferrowick
