#pragma once
#include <string>
#include <string_view>

namespace ferrowick {

// Converts between two iconv encodings, strictly: the empty input, an encoding iconv does not know,
// any malformed or truncated sequence and any character the target lacks give no bytes; nothing
// is skipped or substituted.
std::string convert_encoding(std::string_view bytes, const char* from, const char* to);

// Conversions at the edge of the program (captions, pages, clipboard, addresses), as GB18030 with
// the GBK of Windows code page 936 first: a character that glibc's "GBK" table has (0x80 is the
// euro sign) keeps its GBK bytes, and every other one takes its GB18030 form (four bytes for an
// emoji: a lead byte, a digit, a lead byte, a digit, which the texts' search reads as two pairs).
// Leniently: each ill-formed UTF-8 sequence (its maximal ill-formed prefix) becomes "?"; a pair or
// four-byte sequence that neither table assigns, or a stray byte, becomes U+FFFD, and an ASCII
// byte after a lead byte is kept.
std::string utf8_to_gbk(std::string_view utf8);
std::string gbk_to_utf8(std::string_view gbk);
// The same from UTF-16 in the machine's byte order (a browser's strings), in one conversion; an
// unpaired surrogate becomes "?".
std::string utf16_to_gbk(std::u16string_view utf16);

}  // namespace ferrowick
