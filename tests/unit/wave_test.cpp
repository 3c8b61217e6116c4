/*
 * Builds small RIFF/WAVE files in memory and checks which ones parse_wave accepts and what it
 * reads from them. The byte helpers nest: integers go into a fmt body, bodies into chunks, and
 * chunks into a whole file. One good file is the base for most cases, so each malformed case
 * differs from a readable file in a single respect. The built-in alert sound is parsed as well,
 * whole and cut short.
 */
#include "platform/wave.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "resources/resources.h"

namespace ferrowick {
namespace {

// Little-endian, low byte first: 8000 (0x1F40) becomes 40 1F. Bits above the low 16 are dropped.
std::string u16(uint32_t v) { return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; }
std::string u32(uint32_t v) { return u16(v & 0xFFFF) + u16(v >> 16); }

// The size field holds the unpadded body length; an odd body then gets one zero byte. "abc" is
// written with size 3 but takes 4 bytes after its header.
std::string chunk(const std::string& id, const std::string& body) {
  std::string out = id + u32(static_cast<uint32_t>(body.size())) + body;
  if (body.size() % 2) out += '\0';
  return out;
}

std::string fmt_body(uint32_t tag, uint32_t channels, uint32_t rate, uint32_t bits,
                     uint32_t align) {
  return u16(tag) + u16(channels) + u32(rate) + u32(rate * align) + u16(align) + u16(bits);
}

// The RIFF size counts the "WAVE" tag and the chunks with their padding, but not the 8 bytes
// before it.
std::string riff(const std::string& chunks) {
  return "RIFF" + u32(static_cast<uint32_t>(4 + chunks.size())) + "WAVE" + chunks;
}

// The explicit length keeps the embedded zero bytes, which would otherwise end the string. As
// 16-bit samples these are 1, 32767 and -32768.
const std::string SAMPLES = std::string("\x01\x00\xff\x7f\x00\x80", 6);
const std::string GOOD_FMT = chunk("fmt ", fmt_body(1, 1, 8000, 16, 2));
const std::string GOOD = riff(GOOD_FMT + chunk("data", SAMPLES));

TEST(ParseWave, ReadsTheAlertSound) {
  const auto wave = parse_wave(ALERT_SOUND);
  ASSERT_TRUE(wave);
  EXPECT_EQ(wave->channels, 1);
  EXPECT_EQ(wave->samples_per_second, 8000);
  EXPECT_EQ(wave->bits_per_sample, 16);
  EXPECT_EQ(wave->samples.size(), 52638u);
  EXPECT_EQ(wave->samples.data(), ALERT_SOUND.data() + 44);  // a view, not a copy
}

TEST(ParseWave, ReadsFormatAndSamplesAroundOtherChunks) {
  const struct {
    const char* name;
    std::string bytes;
    int channels, rate, bits;
    std::string samples;
  } cases[] = {
      {"plain", GOOD, 1, 8000, 16, SAMPLES},
      {"odd-sized chunk before data is padded",
       riff(GOOD_FMT + chunk("LIST", "abc") + chunk("data", SAMPLES)), 1, 8000, 16, SAMPLES},
      {"chunk before fmt", riff(chunk("junk", "xy") + GOOD_FMT + chunk("data", SAMPLES)), 1, 8000,
       16, SAMPLES},
      {"longer fmt chunk",
       riff(chunk("fmt ", fmt_body(1, 2, 44100, 8, 2) + u16(0)) + chunk("data", "abcd")), 2, 44100,
       8, "abcd"},
      {"partial last frame is left out", riff(GOOD_FMT + chunk("data", SAMPLES + "z")), 1, 8000, 16,
       SAMPLES},
      {"bytes after the RIFF chunk are ignored", GOOD + "trailing", 1, 8000, 16, SAMPLES},
      {"empty data", riff(GOOD_FMT + chunk("data", "")), 1, 8000, 16, ""},
  };
  for (const auto& c : cases) {
    const auto wave = parse_wave(c.bytes);
    ASSERT_TRUE(wave) << c.name;
    EXPECT_EQ(wave->channels, c.channels) << c.name;
    EXPECT_EQ(wave->samples_per_second, c.rate) << c.name;
    EXPECT_EQ(wave->bits_per_sample, c.bits) << c.name;
    EXPECT_EQ(wave->samples, c.samples) << c.name;
  }
}

TEST(ParseWave, RefusesAnythingMalformed) {
  std::string riff_too_long = GOOD;
  // The low byte of the RIFF size goes from 42 to 44, while only 42 bytes follow the field.
  riff_too_long[4] = static_cast<char>(riff_too_long[4] + 2);
  std::string data_too_long = riff(GOOD_FMT + chunk("data", SAMPLES));
  // This is offset 50 - 6 - 4 = 40, the low byte of the data size, which now claims 8 bytes where
  // 6 remain.
  data_too_long[data_too_long.size() - SAMPLES.size() - 4] = 8;
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"not RIFF", "RIFX" + GOOD.substr(4)},
      {"not WAVE", GOOD.substr(0, 8) + "AVI " + GOOD.substr(12)},
      {"RIFF size beyond the bytes", riff_too_long},
      {"data size beyond the RIFF chunk", data_too_long},
      {"no data chunk", riff(GOOD_FMT)},
      {"no fmt chunk", riff(chunk("data", SAMPLES))},
      {"data before fmt", riff(chunk("data", SAMPLES) + GOOD_FMT)},
      {"short fmt chunk",
       riff(chunk("fmt ", fmt_body(1, 1, 8000, 16, 2).substr(0, 14)) + chunk("data", SAMPLES))},
      {"not PCM", riff(chunk("fmt ", fmt_body(3, 1, 8000, 32, 4)) + chunk("data", SAMPLES))},
      {"no channels", riff(chunk("fmt ", fmt_body(1, 0, 8000, 16, 0)) + chunk("data", SAMPLES))},
      {"no rate", riff(chunk("fmt ", fmt_body(1, 1, 0, 16, 2)) + chunk("data", SAMPLES))},
      {"odd bits", riff(chunk("fmt ", fmt_body(1, 1, 8000, 12, 2)) + chunk("data", SAMPLES))},
      {"wrong block align",
       riff(chunk("fmt ", fmt_body(1, 2, 8000, 16, 2)) + chunk("data", SAMPLES))},
      {"two fmt chunks", riff(GOOD_FMT + GOOD_FMT + chunk("data", SAMPLES))},
  };
  for (const auto& c : cases) EXPECT_FALSE(parse_wave(c.bytes)) << c.name;
}

TEST(ParseWave, EveryTruncationOfTheAlertSoundIsRefused) {
  // These lengths cut inside the 44-byte header and the first samples; the check after the loop
  // drops just the last byte.
  for (size_t length = 0; length < 64; ++length) {
    EXPECT_FALSE(parse_wave(ALERT_SOUND.substr(0, length))) << length;
  }
  EXPECT_FALSE(parse_wave(ALERT_SOUND.substr(0, ALERT_SOUND.size() - 1)));
}

}  // namespace
}  // namespace ferrowick
