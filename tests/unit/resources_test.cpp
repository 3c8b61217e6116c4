/*
 * Checks the embedded alert sound and icon byte by byte, without an audio or image library. Small
 * readers turn bytes into little-endian numbers, and samples, pixels and palette colours are built
 * on top of them. The header tests pin sizes and offsets that the later tests rely on as
 * constants, so a replaced resource needs both changed together. Beyond the headers, the tests
 * measure content: loudness, peaks and pitch of the sound, colours and transparency of the icon.
 */
#include "resources/resources.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>

namespace ferrowick {
namespace {

// The cast keeps bytes from 0x80 up from turning negative before they are widened. at() throws on
// a position past the end, so a short resource fails the test instead of reading foreign memory.
uint32_t byte_at(std::string_view b, size_t at) { return static_cast<unsigned char>(b.at(at)); }

// A little-endian unsigned integer of `size` bytes.
uint32_t field(std::string_view b, size_t at, size_t size) {
  uint32_t value = 0;
  // The first byte is the lowest: C2 CD 00 00 gives 0xCDC2, or 52674. The size may be at most 4,
  // as the result has 32 bits.
  for (size_t i = 0; i < size; ++i) value |= byte_at(b, at + i) << (8 * i);
  return value;
}

// One expected header number: where it starts, how many bytes it takes, its value, and a label for
// the failure message.
struct Field {
  size_t offset;
  size_t size;
  uint32_t value;
  const char* name;
};

// ---------------------------------------------------------------------------------------------
// ALERT_SOUND

TEST(AlertSound, HasEveryHeaderFieldOfAMonoPcmWave) {
  ASSERT_EQ(ALERT_SOUND.size(), 52682u);
  EXPECT_EQ(ALERT_SOUND.substr(0, 4), "RIFF");
  EXPECT_EQ(ALERT_SOUND.substr(8, 4), "WAVE");
  EXPECT_EQ(ALERT_SOUND.substr(12, 4), "fmt ");
  EXPECT_EQ(ALERT_SOUND.substr(36, 4), "data");
  // The sizes depend on each other: 44 header bytes and 52638 data bytes make 52682, and the RIFF
  // size leaves out the first 8. The byte rate is 8000 samples of 2 bytes.
  const Field fields[] = {
      {4, 4, 52674, "RIFF size"},          {16, 4, 16, "fmt chunk size"},
      {20, 2, 1, "format tag (PCM)"},      {22, 2, 1, "channels"},
      {24, 4, 8000, "samples per second"}, {28, 4, 16000, "bytes per second"},
      {32, 2, 2, "block align"},           {34, 2, 16, "bits per sample"},
      {40, 4, 52638, "data chunk size"},
  };
  for (const Field& f : fields) {
    EXPECT_EQ(field(ALERT_SOUND, f.offset, f.size), f.value) << f.name;
  }
}

// Samples follow the 44-byte header, two bytes each. The cast to int16_t restores the sign that
// field() drops.
int16_t sample(size_t index) { return static_cast<int16_t>(field(ALERT_SOUND, 44 + 2 * index, 2)); }

// The data chunk's 52638 bytes at two bytes a sample.
constexpr size_t SAMPLE_COUNT = 26319;
constexpr size_t WINDOW = 800;  // 0.1 s at 8000 samples/s

// Root mean square of one window. The window must start below SAMPLE_COUNT, otherwise n stays 0
// and the division gives no number. The last window has only 719 samples, so the sum is divided by
// the count actually read.
double window_rms(size_t first_window) {
  double sum = 0;
  size_t n = 0;
  for (size_t i = first_window * WINDOW; i < (first_window + 1) * WINDOW && i < SAMPLE_COUNT;
       ++i, ++n) {
    sum += static_cast<double>(sample(i)) * sample(i);
  }
  return std::sqrt(sum / static_cast<double>(n));
}

TEST(AlertSound, HoldsThreeLoudBurstsWithSilenceBetween) {
  // Windows of 0.1 s: bursts at 0.1-0.8 s, 0.9-1.7 s and 1.9-3.2 s; the last window is short.
  const std::string expected =
      "-LLLLLLL-LLLLLLLL--LLLLLLLLLLLLL-";  // one character per window: L loud, - silent
  ASSERT_EQ(expected.size(), (SAMPLE_COUNT + WINDOW - 1) / WINDOW);
  std::string heard;
  for (size_t w = 0; w < expected.size(); ++w) {
    const double rms = window_rms(w);
    // A window is silent only if all its samples are exactly zero. Anything between silence and
    // 12000 becomes '?', which matches nothing in the expected string and shows where the sound
    // differs.
    heard += rms > 12000 ? 'L' : rms == 0 ? '-' : '?';
  }
  EXPECT_EQ(heard, expected);
}

TEST(AlertSound, EachBurstReachesFullScale) {
  // First sample and one past the last, taken from the loud windows above: windows 1 to 7 are
  // samples 800 to 6400.
  const size_t bursts[][2] = {{800, 6400}, {7200, 13600}, {15200, 25600}};
  for (const auto& b : bursts) {
    int peak = 0;
    // Widened to int first, so that -32768 has an absolute value that fits.
    for (size_t i = b[0]; i < b[1]; ++i) peak = std::max(peak, std::abs(int{sample(i)}));
    EXPECT_GE(peak, 32767) << "burst starting at sample " << b[0];
  }
}

TEST(AlertSound, AlternatesBetweenTwoTones) {
  // Zero crossings per 0.05 s inside the first burst: a siren's two pitches alternate.
  auto crossings = [](size_t from, size_t to) {
    int count = 0;
    // Counts sign changes between neighbours, with zero taken as positive; it starts at from + 1
    // because each sample is compared with the one before.
    for (size_t i = from + 1; i < to; ++i) count += (sample(i - 1) < 0) != (sample(i) < 0);
    return count;
  };
  int lowest = 1 << 30, highest = 0;
  for (size_t start = 800; start + 400 <= 6400; start += 400) {
    const int c = crossings(start, start + 400);
    lowest = std::min(lowest, c);
    highest = std::max(highest, c);
  }
  // The busiest stretch must have over a fifth more crossings than the calmest: with 60 as the
  // lowest, more than 72.
  EXPECT_GT(highest, lowest * 6 / 5) << "the pitch does not change";
  // A wave crosses zero twice per cycle, so 50 crossings in 0.05 s are 25 cycles, or 500 Hz.
  EXPECT_GT(lowest, 50) << "a pitch too low for an alarm";  // above 500 Hz
}

// ---------------------------------------------------------------------------------------------
// APP_ICON

TEST(AppIcon, HasTheIconFileHeaderAndDirectory) {
  ASSERT_EQ(APP_ICON.size(), 3638u);
  // The images follow the 38-byte directory without gaps: 38 + 1384 = 1422, and 1422 + 2216 =
  // 3638, the whole file. Each image size is a 40-byte header, 1024 bytes of palette, one byte per
  // pixel and the mask.
  const Field fields[] = {
      {0, 2, 0, "reserved"},
      {2, 2, 1, "type (icon)"},
      {4, 2, 2, "number of images"},
      {6, 1, 16, "entry 1 width"},
      {7, 1, 16, "entry 1 height"},
      {8, 1, 0, "entry 1 colour count"},
      {9, 1, 0, "entry 1 reserved"},
      {10, 2, 1, "entry 1 planes"},
      {12, 2, 8, "entry 1 bits per pixel"},
      {14, 4, 1384, "entry 1 image size"},
      {18, 4, 38, "entry 1 image offset"},
      {22, 1, 32, "entry 2 width"},
      {23, 1, 32, "entry 2 height"},
      {24, 1, 0, "entry 2 colour count"},
      {25, 1, 0, "entry 2 reserved"},
      {26, 2, 1, "entry 2 planes"},
      {28, 2, 8, "entry 2 bits per pixel"},
      {30, 4, 2216, "entry 2 image size"},
      {34, 4, 1422, "entry 2 image offset"},
  };
  for (const Field& f : fields) EXPECT_EQ(field(APP_ICON, f.offset, f.size), f.value) << f.name;
}

struct IconImage {
  uint32_t width;
  size_t offset;
};
// Widths and offsets must agree with the directory entries checked above. The images are square,
// so the width also serves as the height.
constexpr IconImage IMAGES[] = {{16, 38}, {32, 1422}};

TEST(AppIcon, EachImageHasA256ColourBitmapHeader) {
  for (const IconImage& image : IMAGES) {
    const size_t at = image.offset;
    const Field fields[] = {
        {at + 0, 4, 40, "header size"},
        {at + 4, 4, image.width, "width"},
        {at + 8, 4, 2 * image.width, "height (colour image and mask)"},
        {at + 12, 2, 1, "planes"},
        {at + 14, 2, 8, "bits per pixel"},
        {at + 16, 4, 0, "compression"},
        {at + 20, 4, 0, "image size"},
        {at + 24, 4, 0, "horizontal resolution"},
        {at + 28, 4, 0, "vertical resolution"},
        {at + 32, 4, 256, "colours used"},
        {at + 36, 4, 256, "colours important"},
    };
    for (const Field& f : fields) {
      EXPECT_EQ(field(APP_ICON, f.offset, f.size), f.value) << image.width << " px: " << f.name;
    }
  }
}

// Colour index and mask bit of the pixel (x, y), y counted from the top.
struct IconPixel {
  uint32_t index;
  bool transparent;
};

IconPixel icon_pixel(const IconImage& image, uint32_t x, uint32_t y) {
  const uint32_t w = image.width;
  const size_t colours = image.offset + 40 + 1024;
  const size_t mask = colours + static_cast<size_t>(w) * w;
  const uint32_t row = w - 1 - y;  // rows are stored bottom first
  // Mask rows hold one bit per pixel, rounded up to whole 4-byte units, so both widths take 4
  // bytes. Colour rows need no such rounding, as 16 and 32 are already multiples of 4.
  const size_t mask_row_bytes = (w + 31) / 32 * 4;
  // The leftmost pixel is the highest bit of its mask byte: x = 10 is bit 5 of byte 1.
  return {byte_at(APP_ICON, colours + static_cast<size_t>(row) * w + x),
          ((byte_at(APP_ICON, mask + row * mask_row_bytes + x / 8) >> (7 - x % 8)) & 1) != 0};
}

struct Colour {
  uint32_t r, g, b;
};

// Palette entries are four bytes in the order blue, green, red, reserved, so red is read from
// offset 2.
Colour palette_colour(const IconImage& image, uint32_t index) {
  const size_t at = image.offset + 40 + 4 * index;
  return {byte_at(APP_ICON, at + 2), byte_at(APP_ICON, at + 1), byte_at(APP_ICON, at)};
}

TEST(AppIcon, ShowsAnOrangeHeadOverBlueShouldersOnATransparentBackground) {
  for (const IconImage& image : IMAGES) {
    const uint32_t w = image.width;
    SCOPED_TRACE(testing::Message() << w << " px");
    for (auto [x, y] : {std::pair{0u, 0u}, {w - 1, 0u}, {0u, w - 1}, {w - 1, w - 1}}) {
      const IconPixel corner = icon_pixel(image, x, y);
      EXPECT_TRUE(corner.transparent) << "corner " << x << ',' << y;
      EXPECT_EQ(corner.index, 0u) << "corner " << x << ',' << y;
    }
    // Sample points scale with the width: the head is read at (8, 4) in the small image and at
    // (16, 9) in the large one.
    const IconPixel head = icon_pixel(image, w / 2, w * 3 / 10);
    ASSERT_FALSE(head.transparent);
    const Colour skin = palette_colour(image, head.index);
    EXPECT_GT(skin.r, 200u);
    EXPECT_GT(skin.r, skin.g);
    EXPECT_GT(skin.g, skin.b);

    const IconPixel body = icon_pixel(image, w / 2, w - 2);
    ASSERT_FALSE(body.transparent);
    const Colour blue = palette_colour(image, body.index);
    // The margin is added to red rather than subtracted from blue, because the values are unsigned
    // and a difference below zero would wrap to a huge number.
    EXPECT_GT(blue.b, blue.r + 60);
    EXPECT_GT(blue.b, blue.g);

    // Between the head's sides and the shoulders' top the background shows through.
    EXPECT_TRUE(icon_pixel(image, 0, w / 2).transparent);
  }
}

TEST(AppIcon, MaskPaddingAndPaletteReservedBytesAreZero) {
  for (const IconImage& image : IMAGES) {
    for (uint32_t i = 0; i < 256; ++i) {
      EXPECT_EQ(byte_at(APP_ICON, image.offset + 40 + 4 * i + 3), 0u) << "palette entry " << i;
    }
    // Only the small image has padding to check: 32 pixels fill all 4 mask bytes of a row.
    if (image.width == 16) {  // 2 mask bytes per row, padded to 4
      const size_t mask = image.offset + 40 + 1024 + 256;
      for (size_t row = 0; row < 16; ++row) {
        EXPECT_EQ(field(APP_ICON, mask + row * 4 + 2, 2), 0u) << "row " << row;
      }
    }
  }
}

}  // namespace
}  // namespace ferrowick
