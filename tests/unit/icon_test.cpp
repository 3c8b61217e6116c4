/*
 * Checks choose_tray_image, which picks one image of an icon file and returns it as a one-image
 * file, and decode_icon_images, which turns the images of such a file into pictures. The input is
 * either the embedded APP_ICON or a file that icon_file builds from u16 and u32 fields. To break a
 * file, a test overwrites directory bytes at 6 + 16 * entry + field, where the size is field 8 and
 * the offset field 12. The expected tray file is rebuilt by single from the same input, so the
 * comparison covers the copied directory fields as well as the image bytes.
 */
#include "platform/icon.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/picture.h"

#include "resources/resources.h"

namespace ferrowick {
namespace {

// Low byte first. The braces build the string from two chars, so zero bytes are kept; bits above
// 16 are lost.
std::string u16(uint32_t v) { return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; }
std::string u32(uint32_t v) { return u16(v & 0xFFFF) + u16(v >> 16); }

// The width is written as the height too, and a byte of 0 stands for 256. The image may be any
// bytes, since icon_file doesn't look into it.
struct Entry {
  uint8_t width;
  uint8_t colours;
  std::string image;
};

// An icon file whose images are the given byte strings, laid out after the directory.
std::string icon_file(const std::vector<Entry>& entries, uint32_t type = 1) {
  std::string out = u16(0) + u16(type) + u16(static_cast<uint32_t>(entries.size()));
  // Images start after the 6-byte header and 16 bytes per entry: with two entries the first is at
  // 38.
  uint32_t offset = 6 + 16 * static_cast<uint32_t>(entries.size());
  for (const Entry& e : entries) {
    out += static_cast<char>(e.width);
    out += static_cast<char>(e.width);
    out += static_cast<char>(e.colours);
    out += '\0';
    out += u16(1) + u16(8) + u32(static_cast<uint32_t>(e.image.size())) + u32(offset);
    offset += static_cast<uint32_t>(e.image.size());
  }
  for (const Entry& e : entries) out += e.image;
  return out;
}

// The one-image file expected for an entry of `ico`.
std::string single(const std::string& ico, size_t entry, const std::string& image) {
  // The first 12 bytes of the entry, up to and including the size, are kept; only the offset
  // changes, to 22 = 6 + 16, right after the single entry.
  return u16(0) + u16(1) + u16(1) + ico.substr(6 + 16 * entry, 12) + u32(22) + image;
}

TEST(ChooseTrayImage, TakesTheLast32PixelImageOfTheAppIcon) {
  const auto tray = choose_tray_image(APP_ICON);
  ASSERT_TRUE(tray);
  const std::string ico(APP_ICON);
  EXPECT_EQ(*tray, single(ico, 1, ico.substr(1422, 2216)));
  EXPECT_EQ(tray->size(), 22u + 2216u);
  // Byte 6 is the first byte of the only directory entry, its width.
  EXPECT_EQ(static_cast<unsigned char>((*tray)[6]), 32);
}

TEST(ChooseTrayImage, TakesTheFirst16PixelEntryWithSixteenColoursOrMore) {
  const struct {
    const char* name;
    std::vector<Entry> entries;
    // Index of the entry expected, which is the last one where no entry is 16 wide with a stated
    // count of 16 or more. A stated 0 doesn't qualify.
    size_t chosen;
  } cases[] = {
      {"first entry qualifies", {{16, 16, "A"}, {16, 16, "BB"}, {32, 0, "CCC"}}, 0},
      {"a later entry qualifies",
       {{32, 16, "A"}, {16, 8, "BB"}, {16, 255, "CCC"}, {48, 0, "D"}},
       2},
      {"16 pixels but 256 colours stated as 0", {{16, 0, "A"}, {32, 0, "BB"}}, 1},
      {"width 0 means 256 pixels", {{0, 16, "A"}, {24, 16, "BB"}}, 1},
      {"none qualifies: the last", {{16, 2, "A"}, {32, 16, "BB"}, {48, 16, "CCC"}}, 2},
      {"a single entry", {{48, 0, "A"}}, 0},
  };
  for (const auto& c : cases) {
    const std::string ico = icon_file(c.entries);
    const auto tray = choose_tray_image(ico);
    ASSERT_TRUE(tray) << c.name;
    EXPECT_EQ(*tray, single(ico, c.chosen, c.entries[c.chosen].image)) << c.name;
  }
}

TEST(ChooseTrayImage, RefusesBytesThatAreNoIconFile) {
  // 41 bytes: the directory ends at 38, "A" is at 38 and "BB" at 39. The first entry qualifies, so
  // damage to it must make the choice fail rather than move on to the second.
  const std::string good = icon_file({{16, 16, "A"}, {32, 0, "BB"}});
  std::string reserved = good;
  reserved[0] = 1;
  std::string no_images = good;
  no_images[4] = 0;
  std::string chosen_outside = good;
  chosen_outside[6 + 12] = 60;  // the first entry's offset, past the end
  std::string chosen_too_long = good;
  // 38 + 4 = 42, against 41 bytes in the file.
  chosen_too_long[6 + 8] = 4;  // the first entry's size, one byte more than the file holds
  std::string chosen_empty = good;
  chosen_empty[6 + 8] = 0;
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"header only", good.substr(0, 6)},
      {"reserved field set", reserved},
      {"a cursor", icon_file({{16, 16, "A"}}, 2)},
      {"no images", no_images},
      {"directory cut off", good.substr(0, 6 + 16 + 8)},
      {"image outside the file", chosen_outside},
      {"image runs past the end", chosen_too_long},
      {"image of no bytes", chosen_empty},
      {"image data cut off", icon_file({{32, 0, "A"}, {48, 0, "BB"}}).substr(0, 40)},
  };
  for (const auto& c : cases) EXPECT_FALSE(choose_tray_image(c.bytes)) << c.name;
}

TEST(ChooseTrayImage, IgnoresBrokenEntriesItDoesNotTake) {
  std::string ico = icon_file({{16, 16, "A"}, {32, 0, "BB"}});
  ico[6 + 16 + 12] = 100;  // the second entry points outside the file
  const auto tray = choose_tray_image(ico);
  ASSERT_TRUE(tray);
  EXPECT_EQ(*tray, single(ico, 0, "A"));
}

// The two images of APP_ICON: 16 x 16 at 38 and 32 x 32 at 1422.
const std::string APP_ICON_16 = std::string(APP_ICON).substr(38, 1384);
// The second image follows the first directly: 38 + 1384 = 1422.
const std::string APP_ICON_32 = std::string(APP_ICON).substr(1422, 2216);

// A 1-bit image of an icon file: a BITMAPINFOHEADER, two colours, the colour bits and the mask.
std::string mono_image(uint32_t width, uint32_t height) {
  // The height field counts the colour rows and the mask rows together, hence twice the picture's
  // height.
  std::string header = u32(40) + u32(width) + u32(2 * height) + u16(1) + u16(1) + u32(0) + u32(0) +
                       u32(0) + u32(0) + u32(2) + u32(0);
  // Rows are padded to 4 bytes: a width of 1 takes 4 bytes, a width of 2048 takes 256.
  const size_t row = (width + 31) / 32 * 4;
  return header + u32(0) + u32(0xFFFFFF) + std::string(2 * row * height, '\x55');
}

std::vector<std::pair<int, int>> sizes(const std::vector<Picture>& images) {
  std::vector<std::pair<int, int>> out;
  for (const Picture& p : images) out.emplace_back(p.width, p.height);
  return out;
}

TEST(DecodeIconImages, TakesEachImageOfTheAppIconAtItsOwnSize) {
  const std::vector<Picture> images = decode_icon_images(APP_ICON);
  ASSERT_EQ(sizes(images), (std::vector<std::pair<int, int>>{{16, 16}, {32, 32}}));
  const std::string ico(APP_ICON);
  const std::string files[] = {single(ico, 0, APP_ICON_16), single(ico, 1, APP_ICON_32)};
  for (size_t i = 0; i < 2; ++i) {
    const Picture& image = images[i];
    const int w = image.width;
    // Stops the test before frames[0] is read from an empty list.
    ASSERT_EQ(image.frames.size(), 1u);
    const std::vector<uint32_t>& pixels = image.frames[0].pixels;
    EXPECT_EQ(pixels.front() >> 24, 0u) << w;  // the background is transparent
    EXPECT_EQ(pixels.back() >> 24, 0u) << w;
    // Row w * 3 / 10, middle column: row 4, column 8 at 16 pixels, and row 9, column 16 at 32. The
    // top byte of a pixel is its alpha.
    EXPECT_EQ(pixels[static_cast<size_t>(w * 3 / 10) * w + w / 2] >> 24, 0xFFu) << w;  // the head
    const auto alone = decode_picture(files[i]);
    ASSERT_TRUE(alone);
    EXPECT_EQ(pixels, alone->frames[0].pixels) << w;
  }
  // The tray's image is the same 32 x 32 picture.
  const auto tray = decode_picture(*choose_tray_image(APP_ICON));
  ASSERT_TRUE(tray);
  EXPECT_EQ(tray->frames[0].pixels, images[1].frames[0].pixels);
}

TEST(DecodeIconImages, KeepsTheDirectoryOrderAndLeavesOutImagesItRefuses) {
  std::string ico = icon_file({{32, 0, APP_ICON_32},
                               {16, 0, std::string(60, '\x7F')},
                               {48, 0, APP_ICON_16},
                               {16, 0, APP_ICON_16},
                               {16, 0, mono_image(4096, 4096)}});
  ico[6 + 2 * 16 + 8] = 0;  // the third entry states a size of 0
  // The size 1384 takes up two bytes, so both must be cleared to state 0.
  ico[6 + 2 * 16 + 9] = 0;
  EXPECT_EQ(sizes(decode_icon_images(ico)), (std::vector<std::pair<int, int>>{{32, 32}, {16, 16}}));
}

TEST(DecodeIconImages, GivesNoneForBytesThatAreNoIconFile) {
  const std::string good = icon_file({{32, 0, APP_ICON_32}});
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"text", "<html><body>Not Found</body></html>"},
      {"a cursor", icon_file({{32, 0, APP_ICON_32}}, 2)},
      {"directory cut off", good.substr(0, 6 + 10)},
      {"image cut off", good.substr(0, good.size() - 1)},
  };
  for (const auto& c : cases) EXPECT_TRUE(decode_icon_images(c.bytes).empty()) << c.name;
}

TEST(DecodeIconImages, StopsWhereTheImagesTogetherExceedTheFileOrThePixelLimit) {
  // Three entries of the one image in the file: the bytes of one.
  std::string shared = icon_file({{32, 0, APP_ICON_32}, {32, 0, ""}, {32, 0, ""}});
  // Copies size and offset, 8 bytes in one go, from the first entry. Two images of 2216 bytes make
  // 4432, more than the 2270 bytes of the file, so the second is already refused.
  for (size_t entry : {1, 2}) shared.replace(6 + 16 * entry + 8, 8, shared.substr(6 + 8, 8));
  EXPECT_EQ(sizes(decode_icon_images(shared)), (std::vector<std::pair<int, int>>{{32, 32}}));

  // 2048 x 4096 is the whole limit: one pixel more stops.
  static_assert(2048 * 4096 == PICTURE_PIXEL_LIMIT);
  // The sizes expected come from the image headers, not from the width bytes, which can't state
  // 2048.
  const std::string large = icon_file({{0, 0, mono_image(2048, 4096)}, {1, 0, mono_image(1, 1)}});
  EXPECT_EQ(sizes(decode_icon_images(large)), (std::vector<std::pair<int, int>>{{2048, 4096}}));
  // The same 1 x 1 image is accepted here, so above it is the sum of pixels that keeps it out.
  const std::string small = icon_file({{1, 0, mono_image(1, 1)}, {2, 0, mono_image(2, 2)}});
  EXPECT_EQ(sizes(decode_icon_images(small)), (std::vector<std::pair<int, int>>{{1, 1}, {2, 2}}));
}

}  // namespace
}  // namespace ferrowick
