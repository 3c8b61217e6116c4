#include "platform/picture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "resources/resources.h"

namespace ferrowick {
namespace {

std::string fixture(const std::string& name) {
  const std::string path = std::string(FERROWICK_SOURCE_DIR) + "/tests/fixtures/pictures/" + name;
  std::ifstream file(path, std::ios::binary);
  EXPECT_TRUE(file) << "missing fixture " << path;
  return std::string(std::istreambuf_iterator<char>(file), {});
}

constexpr uint32_t RED = 0xFFFF0000, GREEN = 0xFF00FF00, BLUE = 0xFF0000FF, WHITE = 0xFFFFFFFF,
                   YELLOW = 0xFFFFFF00;

struct Pixel {
  int x, y;
  uint32_t argb;
};

// Whether two colours differ by at most `tolerance` in every channel.
bool near(uint32_t a, uint32_t b, int tolerance) {
  for (int shift = 0; shift < 32; shift += 8) {
    const int ca = static_cast<int>((a >> shift) & 0xFF),
              cb = static_cast<int>((b >> shift) & 0xFF);
    if (std::abs(ca - cb) > tolerance) return false;
  }
  return true;
}

uint32_t pixel_at(const Picture& p, size_t frame, int x, int y) {
  return p.frames.at(frame).pixels.at(static_cast<size_t>(y) * p.width + x);
}

void put_u16(std::string& b, size_t at, uint32_t v) {
  b[at] = static_cast<char>(v & 0xFF);
  b[at + 1] = static_cast<char>((v >> 8) & 0xFF);
}

void put_u32(std::string& b, size_t at, uint32_t v) {
  put_u16(b, at, v & 0xFFFF);
  put_u16(b, at + 2, v >> 16);
}

// still.* is 7 x 5: yellow, with red, green, blue and white corners.
const std::vector<Pixel> STILL_PIXELS = {
    {0, 0, RED}, {6, 0, GREEN}, {0, 4, BLUE}, {6, 4, WHITE}, {3, 2, YELLOW}};

TEST(DecodePicture, DecodesEveryAcceptedFormat) {
  std::vector<Pixel> gif_pixels = STILL_PIXELS;
  gif_pixels[3].argb = 0x00000000;  // the white pixel is the transparent colour
  const struct {
    const char* file;
    int width, height;
    std::vector<Pixel> pixels;
    int tolerance;
  } cases[] = {
      {"still.jpg", 32, 16, {{4, 4, RED}, {11, 12, RED}, {20, 4, BLUE}, {27, 12, BLUE}}, 24},
      {"still-progressive.jpg", 32, 16, {{4, 4, RED}, {27, 12, BLUE}}, 24},
      {"still-cmyk.jpg", 32, 16, {{4, 4, RED}, {27, 12, BLUE}}, 32},
      {"still-grey.jpg", 32, 16, {{4, 4, 0xFF606060}, {27, 12, WHITE}}, 8},
      {"still.bmp", 7, 5, STILL_PIXELS, 0},
      {"still.ico", 7, 5, STILL_PIXELS, 0},
      {"still.cur", 7, 5, STILL_PIXELS, 0},
      {"still.pcx", 7, 5, STILL_PIXELS, 0},
      {"still24.pcx", 7, 5, STILL_PIXELS, 0},
      {"still.gif", 7, 5, gif_pixels, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const auto picture = decode_picture(fixture(c.file));
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->width, c.width);
    EXPECT_EQ(picture->height, c.height);
    ASSERT_EQ(picture->frames.size(), 1u);
    ASSERT_EQ(picture->frames[0].pixels.size(), static_cast<size_t>(c.width) * c.height);
    for (const Pixel& p : c.pixels) {
      const uint32_t got = pixel_at(*picture, 0, p.x, p.y);
      EXPECT_TRUE(near(got, p.argb, c.tolerance))
          << "pixel " << p.x << ',' << p.y << ": " << std::hex << got << " instead of " << p.argb;
    }
  }
}

TEST(DecodePicture, DecodesGifsPixelForPixel) {
  // 96 x 64 pixels of 256 colours: the LZW table fills and starts again.
  const auto reference = decode_picture(fixture("pattern.bmp"));
  ASSERT_TRUE(reference);
  for (const char* name : {"pattern.gif", "pattern-interlaced.gif"}) {
    SCOPED_TRACE(name);
    const auto gif = decode_picture(fixture(name));
    ASSERT_TRUE(gif);
    EXPECT_EQ(gif->width, 96);
    EXPECT_EQ(gif->height, 64);
    ASSERT_EQ(gif->frames.size(), 1u);
    EXPECT_EQ(gif->frames[0].pixels, reference->frames[0].pixels);
  }
}

// Three-bit LZW codes (minimum code size 2) in GIF data sub-blocks.
std::string lzw_blocks(const std::vector<int>& codes) {
  std::string bytes;
  int bits = 0;
  uint32_t buffer = 0;
  for (int code : codes) {
    buffer |= static_cast<uint32_t>(code) << bits;
    for (bits += 3; bits >= 8; bits -= 8, buffer >>= 8) bytes += static_cast<char>(buffer & 0xFF);
  }
  if (bits > 0) bytes += static_cast<char>(buffer & 0xFF);
  std::string out;
  for (size_t at = 0; at < bytes.size(); at += 255) {
    const std::string block = bytes.substr(at, 255);
    out += static_cast<char>(block.size()) + block;
  }
  return out + '\0';
}

// Codes for the given colour indices, each sent as itself: a clear code before every pair keeps
// the table from growing past three-bit codes.
std::vector<int> literal_codes(const std::vector<int>& indices) {
  constexpr int CLEAR = 4, END = 5;
  std::vector<int> codes;
  for (size_t i = 0; i < indices.size(); ++i) {
    if (i % 2 == 0) codes.push_back(CLEAR);
    codes.push_back(indices[i]);
  }
  codes.push_back(END);
  return codes;
}

struct GifFrameSpec {
  int left = 0, top = 0, width = 1, height = 1;
  std::vector<int> codes;
  bool control = true;  // whether a graphic control extension comes before the image
  int disposal = 1, transparent = -1, delay_cs = 10;
  bool interlaced = false;
};

// `bytes` with `byte` put in before position `at`.
std::string with_byte_at(std::string bytes, size_t at, char byte) {
  bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(at), byte);
  return bytes;
}

// A GIF whose global colours are 0 red, 1 green, 2 blue and 3 white.
std::string make_gif(int width, int height, const std::vector<GifFrameSpec>& frames) {
  std::string gif = "GIF89a" + std::string(7, '\0');
  put_u16(gif, 6, width);
  put_u16(gif, 8, height);
  gif[10] = '\x81';  // a global table of four colours
  gif += std::string("\xFF\x00\x00\x00\xFF\x00\x00\x00\xFF\xFF\xFF\xFF", 12);
  for (const GifFrameSpec& f : frames) {
    if (f.control) {
      std::string control = std::string("\x21\xF9\x04", 3) + std::string(5, '\0');
      control[3] = static_cast<char>(f.disposal << 2 | (f.transparent >= 0 ? 1 : 0));
      put_u16(control, 4, f.delay_cs);
      control[6] = static_cast<char>(f.transparent >= 0 ? f.transparent : 0);
      gif += control;
    }
    std::string descriptor(10, '\0');
    descriptor[0] = '\x2C';
    put_u16(descriptor, 1, f.left);
    put_u16(descriptor, 3, f.top);
    put_u16(descriptor, 5, f.width);
    put_u16(descriptor, 7, f.height);
    descriptor[9] = f.interlaced ? '\x40' : '\0';
    gif += descriptor + '\x02' + lzw_blocks(f.codes);
  }
  return gif + ';';
}

constexpr uint32_t CLEAR_PIXEL = 0;

TEST(DecodePicture, ComposesGifFramesAsTheirControlsSay) {
  const struct {
    const char* name;
    int width, height;
    std::vector<GifFrameSpec> frames;
    std::vector<std::vector<uint32_t>> expected;
  } cases[] = {
      {"disposal to the background",
       4,
       2,
       {{0, 0, 4, 2, literal_codes({0, 0, 0, 0, 0, 0, 0, 0})},
        {1, 0, 2, 1, literal_codes({2, 2}), true, 2},
        {3, 1, 1, 1, literal_codes({1})}},
       {{RED, RED, RED, RED, RED, RED, RED, RED},
        {RED, BLUE, BLUE, RED, RED, RED, RED, RED},
        {RED, CLEAR_PIXEL, CLEAR_PIXEL, RED, RED, RED, RED, GREEN}}},
      {"disposal to the previous picture",
       4,
       2,
       {{0, 0, 4, 2, literal_codes({0, 0, 0, 0, 0, 0, 0, 0})},
        {0, 0, 1, 1, literal_codes({3}), true, 3},
        {3, 1, 1, 1, literal_codes({2})}},
       {{RED, RED, RED, RED, RED, RED, RED, RED},
        {WHITE, RED, RED, RED, RED, RED, RED, RED},
        {RED, RED, RED, RED, RED, RED, RED, BLUE}}},
      {"transparent index, for its own image only",
       2,
       1,
       {{0, 0, 2, 1, literal_codes({0, 0})},
        {0, 0, 2, 1, literal_codes({1, 2}), true, 1, 1},
        {0, 0, 2, 1, literal_codes({1, 1}), false}},
       {{RED, RED}, {RED, BLUE}, {GREEN, GREEN}}},
      {"image clipped at the canvas",
       2,
       2,
       {{1, 1, 2, 2, literal_codes({1, 2, 3, 0})}},
       {{CLEAR_PIXEL, CLEAR_PIXEL, CLEAR_PIXEL, GREEN}}},
      {"no screen size: the first image's extent",
       0,
       0,
       {{1, 0, 1, 2, literal_codes({2, 3})}},
       {{CLEAR_PIXEL, BLUE, CLEAR_PIXEL, WHITE}}},
      {"data that ends early leaves pixels out",
       2,
       2,
       {{0, 0, 2, 2, literal_codes({3, 3, 3})}},
       {{WHITE, WHITE, WHITE, CLEAR_PIXEL}}},
      {"interlaced rows",
       1,
       5,
       // stored as rows 0, 4, 2, 1, 3
       {{0, 0, 1, 5, literal_codes({0, 1, 2, 3, 0}), true, 1, -1, 10, true}},
       {{RED, WHITE, BLUE, RED, GREEN}}},
      {"repeated strings",
       5,
       1,
       // clear, 1, then 6 (= 1 1, the code being defined), then 6 again: five greens
       {{0, 0, 5, 1, {4, 1, 6, 6, 5}}},
       {{GREEN, GREEN, GREEN, GREEN, GREEN}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto picture = decode_picture(make_gif(c.width, c.height, c.frames));
    ASSERT_TRUE(picture);
    ASSERT_EQ(picture->frames.size(), c.expected.size());
    for (size_t i = 0; i < c.expected.size(); ++i) {
      EXPECT_EQ(picture->frames[i].pixels, c.expected[i]) << "frame " << i;
    }
  }
}

TEST(DecodePicture, TakesGifDelaysInHundredthsWithABrowsersMinimum) {
  const struct {
    int delay_cs;
    bool control;
    int delay_ms;
  } cases[] = {{0, true, 100}, {1, true, 100}, {2, true, 20}, {50, true, 500}, {0, false, 100}};
  for (const auto& c : cases) {
    GifFrameSpec frame{0, 0, 1, 1, literal_codes({0}), c.control, 1, -1, c.delay_cs};
    const auto picture = decode_picture(make_gif(1, 1, {frame, frame}));
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->frames[0].delay_ms, c.delay_ms) << c.delay_cs << " cs";
  }
}

TEST(DecodePicture, RefusesGifsWithCorruptData) {
  std::string bad_code = fixture("animated.gif");
  bad_code[88] = '\x77';  // the second frame's first code is no colour
  std::string no_table = make_gif(1, 1, {{0, 0, 1, 1, literal_codes({0})}});
  no_table[10] = '\0';
  no_table.erase(13, 12);
  std::string code_size_1 = make_gif(1, 1, {{0, 0, 1, 1, literal_codes({0})}});
  code_size_1[code_size_1.size() - lzw_blocks(literal_codes({0})).size() - 2] = '\x01';
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"first code after a clear is no colour", make_gif(2, 1, {{0, 0, 2, 1, {4, 6, 0, 5}}})},
      {"first code of all is no colour", make_gif(2, 1, {{0, 0, 2, 1, {7, 0, 5}}})},
      {"a code not yet defined", make_gif(3, 1, {{0, 0, 3, 1, {4, 0, 7, 5}}})},
      {"a damaged frame of a real file", bad_code},
      {"no colour table", no_table},
      {"minimum code size 1", code_size_1},
      {"an image of no pixels", make_gif(1, 1, {{0, 0, 0, 1, literal_codes({})}})},
      {"no image at all", make_gif(1, 1, {})},
      {"an unknown block",
       with_byte_at(make_gif(1, 1, {{0, 0, 1, 1, literal_codes({0})}}), 25, '\x2B')},
  };
  for (const auto& c : cases) EXPECT_FALSE(decode_picture(c.bytes)) << c.name;
}

TEST(DecodePicture, KeepsEveryFrameOfAnAnimatedGifWithItsDelay) {
  const auto picture = decode_picture(fixture("animated.gif"));
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->width, 4);
  EXPECT_EQ(picture->height, 3);
  ASSERT_EQ(picture->frames.size(), 2u);
  EXPECT_EQ(picture->frames[0].delay_ms, 200);
  EXPECT_EQ(picture->frames[1].delay_ms, 500);
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 4; ++x) {
      EXPECT_EQ(pixel_at(*picture, 0, x, y), RED) << x << ',' << y;
      EXPECT_EQ(pixel_at(*picture, 1, x, y), x == 0 && y == 0 ? GREEN : BLUE) << x << ',' << y;
    }
  }
}

TEST(DecodePicture, ShowsTheAppIconWithItsTransparentBackground) {
  const auto picture = decode_picture(APP_ICON);
  ASSERT_TRUE(picture);
  ASSERT_EQ(picture->frames.size(), 1u);
  const int w = picture->width;
  EXPECT_EQ(picture->height, w);
  EXPECT_TRUE(w == 16 || w == 32) << w;
  EXPECT_EQ(pixel_at(*picture, 0, 0, 0) >> 24, 0u);
  EXPECT_EQ(pixel_at(*picture, 0, w - 1, w - 1) >> 24, 0u);
  const uint32_t head = pixel_at(*picture, 0, w / 2, w * 3 / 10);
  EXPECT_EQ(head >> 24, 0xFFu);
  EXPECT_GT((head >> 16) & 0xFF, head & 0xFF) << std::hex << head;  // more red than blue
}

// PCX files of every accepted version byte; SDL_image's own detection knows only version 5.
TEST(DecodePicture, AcceptsEveryPcxVersion) {
  for (char version : {0, 2, 3, 4, 5}) {
    std::string pcx = fixture("still.pcx");
    pcx[1] = version;
    const auto picture = decode_picture(pcx);
    ASSERT_TRUE(picture) << "version " << int{version};
    EXPECT_EQ(pixel_at(*picture, 0, 6, 0), GREEN);
  }
}

TEST(DecodePicture, RefusesWhatItDoesNotRecognise) {
  const std::string pcx = fixture("still.pcx");
  auto patched = [](std::string bytes, size_t at, char value) {
    bytes[at] = value;
    return bytes;
  };
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"PNG", fixture("still.png")},
      {"empty", ""},
      {"five bytes of a GIF", "GIF89"},
      {"five bytes of a JPEG", std::string("\xFF\xD8\xFF\xE0\x00", 5)},
      {"text", "<html><body>Not Found</body></html>"},
      {"GIF of another version", "GIF88a" + fixture("still.gif").substr(6)},
      {"JPEG without its third marker byte", patched(fixture("still.jpg"), 2, 0)},
      {"icon with another type", patched(fixture("still.ico"), 2, 3)},
      {"PCX version 1", patched(pcx, 1, 1)},
      {"PCX without run-length encoding", patched(pcx, 2, 0)},
      {"PCX of 24 bits per pixel", patched(pcx, 3, 24)},
      {"PCX of another maker", patched(pcx, 0, 0x0B)},
  };
  for (const auto& c : cases) EXPECT_FALSE(decode_picture(c.bytes)) << c.name;
}

// The pictures with a header that claims an enormous size and nothing else changed.
std::vector<std::pair<const char*, std::string>> enormous_pictures() {
  std::vector<std::pair<const char*, std::string>> out;
  std::string bmp = fixture("still.bmp");
  put_u32(bmp, 18, 100000);
  put_u32(bmp, 22, 100000);
  out.emplace_back("BMP", bmp);
  std::string deep = fixture("still.bmp");  // its decoder sizes rows by the stated depth
  put_u32(deep, 18, 4096);
  put_u32(deep, 22, 4096);
  put_u16(deep, 28, 0xFFFF);
  out.emplace_back("BMP of 65535 bits per pixel", deep);
  std::string top_down = fixture("still.bmp");
  put_u32(top_down, 18, 100000);
  put_u32(top_down, 22, static_cast<uint32_t>(-100000));
  out.emplace_back("top-down BMP", top_down);
  for (const char* name : {"still.ico", "still.cur"}) {
    std::string icon = fixture(name);
    put_u32(icon, 22 + 4, 100000);
    put_u32(icon, 22 + 8, 200000);
    out.emplace_back(name, icon);
  }
  std::string cut_icon = fixture("still.ico");  // its decoder reads the missing bytes as zeros
  put_u32(cut_icon, 22 + 4, 0xE00007);
  put_u32(cut_icon, 22 + 8, 0xFF000A);
  cut_icon.resize(38);
  out.emplace_back("icon whose bitmap header the file cuts off", cut_icon);
  // A second image of an enormous size after still.ico's own: its decoder picks the first (the
  // most colours, 0 standing for 256), so only a check of every image refuses these.
  const std::string still_icon = fixture("still.ico");
  std::string bitmap_header(40, '\0');
  put_u32(bitmap_header, 0, 40);
  put_u32(bitmap_header, 4, 100000);
  put_u32(bitmap_header, 8, 200000);
  const std::string png_header = std::string("\x89PNG\r\n\x1a\n\0\0\0\x0DIHDR", 16) +
                                 std::string("\0\x01\x86\xA0\0\x01\x86\xA0", 8);  // 100000 x 100000
  auto with_second_image = [&](const std::string& second) {
    std::string two = still_icon.substr(0, 4) + std::string(2 + 32, '\0') + still_icon.substr(22);
    put_u16(two, 4, 2);
    two.replace(6, 12, still_icon.substr(6, 12));
    put_u32(two, 6 + 12, 38);
    two[6 + 16 + 2] = 1;  // one colour
    put_u32(two, 6 + 16 + 8, static_cast<uint32_t>(second.size()));
    put_u32(two, 6 + 16 + 12, static_cast<uint32_t>(two.size()));
    return two + second;
  };
  out.emplace_back("icon with a second, enormous image", with_second_image(bitmap_header));
  out.emplace_back("icon with a second, enormous PNG image", with_second_image(png_header));
  // The file ends inside the second image's bitmap header: the bytes that are there still state
  // an enormous size, the missing ones read as zeros.
  for (const auto& [name, kept] :
       {std::pair{"icon whose second bitmap header ends after its height", 12},
        std::pair{"icon whose second bitmap header ends inside its height", 11}}) {
    std::string cut = with_second_image(bitmap_header);
    cut.resize(cut.size() - bitmap_header.size() + kept);
    out.emplace_back(name, cut);
  }
  std::string gif = fixture("still.gif");
  put_u16(gif, 6, 0xFFFF);
  put_u16(gif, 8, 0xFFFF);
  out.emplace_back("GIF screen", gif);
  std::string gif_frame = fixture("still.gif");
  const size_t descriptor = gif_frame.find('\x2C', 13);
  put_u16(gif_frame, descriptor + 5, 0xFFFF);
  put_u16(gif_frame, descriptor + 7, 0xFFFF);
  out.emplace_back("GIF frame", gif_frame);
  std::string pcx = fixture("still.pcx");
  put_u16(pcx, 8, 0x7FFF);
  put_u16(pcx, 10, 0x7FFF);
  put_u16(pcx, 66, 0x8000);
  out.emplace_back("PCX", pcx);
  std::string pcx_line = fixture("still.pcx");  // its decoder takes the length as signed
  put_u16(pcx_line, 66, 0x8000);
  out.emplace_back("PCX with a line of -32768 bytes", pcx_line);
  std::string jpeg = fixture("still.jpg");
  const size_t frame = jpeg.find("\xFF\xC0");
  jpeg[frame + 5] = jpeg[frame + 7] = '\xFF';  // 65,3xx x 65,3xx
  out.emplace_back("JPEG", jpeg);
  return out;
}

TEST(DecodePicture, RefusesAPictureAboveTheLimitBeforeDecodingIt) {
  for (const auto& [name, bytes] : enormous_pictures()) EXPECT_FALSE(decode_picture(bytes)) << name;
}

// A GIF of `frames` frames of width x height pixels, each only one pixel of data.
std::string gif_of_frames(int width, int height, int frames) {
  std::string gif = "GIF89a";
  gif += std::string(7, '\0');
  put_u16(gif, 6, width);
  put_u16(gif, 8, height);
  gif[10] = '\x80';  // a global table of two colours
  gif += std::string("\xFF\x00\x00\x00\x00\xFF", 6);
  for (int i = 0; i < frames; ++i) {
    std::string descriptor(10, '\0');
    descriptor[0] = '\x2C';
    put_u16(descriptor, 5, width);
    put_u16(descriptor, 7, height);
    gif += descriptor;
    gif += std::string("\x02\x02\x44\x01\x00", 5);  // LZW: one pixel, then the end code
  }
  return gif + ";";
}

TEST(DecodePicture, BoundsAllFramesOfAnAnimationTogether) {
  // 2048 x 1024 is a quarter of the limit: four frames fit, five do not.
  static_assert(2048 * 1024 * 4 == PICTURE_PIXEL_LIMIT);
  const auto four = decode_picture(gif_of_frames(2048, 1024, 4));
  ASSERT_TRUE(four);
  EXPECT_EQ(four->frames.size(), 4u);
  EXPECT_EQ(four->width, 2048);
  EXPECT_FALSE(decode_picture(gif_of_frames(2048, 1024, 5)));
  EXPECT_TRUE(decode_picture(gif_of_frames(16, 16, 5)));
}

// Small files that cost a decoder work or memory out of proportion to their pixels, written by
// tests/fixtures/pictures/hostile/make_hostile.py. Each is refused, or decoded within the limit,
// at once (their time and memory are measured by the benchmark, not here).
TEST(DecodePicture, HostilePicturesAreRefusedOrDecodedWithinBounds) {
  const struct {
    const char* file;
    int width, height;  // 0: refused
    size_t frames;
  } cases[] = {
      {"pcx-rows.pcx", 0, 0, 0},       // 65,536 rows of 4 x 32,767 bytes, runs of count 0
      {"pcx-tall.pcx", 0, 0, 0},       // lines out of proportion to a 1-pixel width
      {"pcx-zero-runs.pcx", 0, 0, 0},  // runs of count 0 write nothing: the data ends early
      {"pcx-wide-line.pcx", 0, 0, 0},
      {"gif-screen.gif", 0, 0, 0},  // a screen above the limit for a 1 x 1 image
      {"gif-undo.gif", 2048, 2048, 2},
      {"bmp-rle.bmp", 4096, 2048, 1},
      {"ico-mono.ico", 2048, 4096, 1},
      {"jpeg-scans.jpg", 0, 0, 0},            // 499 scans over 4096 x 4096
      {"jpeg-scans-many.jpg", 0, 0, 0},       // 400 scans over 1024 x 1024
      {"jpeg-memory.jpg", 0, 0, 0},           // coefficients of 50 MB
      {"jpeg-scans-small.jpg", 512, 512, 1},  // the same 499 scans over a small picture
      {"jpeg-scans-edge.jpg", 2800, 2800, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const auto picture = decode_picture(fixture(std::string("hostile/") + c.file));
    if (c.width == 0) {
      EXPECT_FALSE(picture);
      continue;
    }
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->width, c.width);
    EXPECT_EQ(picture->height, c.height);
    EXPECT_EQ(picture->frames.size(), c.frames);
  }
}

// A PCX header for a picture of width x height in `planes` planes of `bits` bits, with lines of
// `line` bytes a plane and `palette` (up to 16 colours) in the header.
std::string pcx_header(int width, int height, int bits, int planes, int line,
                       const std::vector<uint32_t>& palette = {}) {
  std::string h(128, '\0');
  h[0] = 10;
  h[1] = 5;
  h[2] = 1;
  h[3] = static_cast<char>(bits);
  put_u16(h, 8, width - 1);
  put_u16(h, 10, height - 1);
  for (size_t i = 0; i < palette.size(); ++i) {
    h[16 + 3 * i] = static_cast<char>(palette[i] >> 16);
    h[17 + 3 * i] = static_cast<char>(palette[i] >> 8);
    h[18 + 3 * i] = static_cast<char>(palette[i]);
  }
  h[65] = static_cast<char>(planes);
  put_u16(h, 66, line);
  return h;
}

TEST(DecodePicture, ReadsPcxRunsAndPlanes) {
  // 3 x 2 pixels, 1 bit in 2 planes: colour index = plane 0 bit + 2 x plane 1 bit, the leftmost
  // pixel in the highest bit; the line's last bits and its second byte are padding.
  const std::vector<uint32_t> palette = {0xFF000000, RED, GREEN, BLUE};
  std::string planes = pcx_header(3, 2, 1, 2, 2, palette);
  // Row 0: plane 0 = 101, plane 1 = 011 -> 1, 2, 3. Row 1: a run of 4 bytes of 0xFF over the
  // two planes -> 3, 3, 3; a run of count 0 before it writes nothing.
  planes += std::string("\xA0\x00\x60\x00\xC0\x55\xC4\xFF", 8);
  const auto picture = decode_picture(planes);
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->frames[0].pixels, (std::vector<uint32_t>{RED, GREEN, BLUE, BLUE, BLUE, BLUE}));

  // 8 bits in three planes, a run that goes on from one line into the next.
  std::string rgb = pcx_header(2, 2, 8, 3, 2);
  rgb += std::string("\xC7\xFF\x00\x00\x00\x00\xC1\xFF", 8);
  const auto colours = decode_picture(rgb);
  ASSERT_TRUE(colours);
  EXPECT_EQ(colours->frames[0].pixels, (std::vector<uint32_t>{WHITE, WHITE, RED, BLUE}));
}

TEST(DecodePicture, RefusesPcxLinesOutOfProportionToThePicture) {
  // 8 pixels of 1 bit need one byte a line: up to 2 x 1 + 2 bytes are taken, more is refused.
  for (const auto& [line, accepted] :
       std::vector<std::pair<int, bool>>{{0, false}, {1, true}, {2, true}, {4, true}, {5, false}}) {
    std::string pcx = pcx_header(8, 1, 1, 1, line, {0xFF000000, WHITE});
    pcx += std::string(static_cast<size_t>(line), '\x0F');
    EXPECT_EQ(decode_picture(pcx).has_value(), accepted) << line << " bytes a line";
  }
}

TEST(DecodePicture, RefusesTruncatedAndCorruptPictures) {
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"JPEG cut in half", fixture("still.jpg").substr(0, 200)},
      {"JPEG cut before its end marker", fixture("still.jpg").substr(0, 305)},
      {"BMP cut in the pixels", fixture("still.bmp").substr(0, 100)},
      {"BMP header only", fixture("still.bmp").substr(0, 54)},
      {"icon cut in the pixels", fixture("still.ico").substr(0, 150)},
      {"cursor cut in the mask", fixture("still.cur").substr(0, 215)},
      {"GIF without its trailer", fixture("still.gif").substr(0, 67)},
      {"animated GIF cut in the second frame", fixture("animated.gif").substr(0, 85)},
      {"PCX cut in the pixels", fixture("still.pcx").substr(0, 135)},
      {"PCX header only", fixture("still.pcx").substr(0, 128)},
      {"PCX header cut", fixture("still.pcx").substr(0, 100)},
      {"24-bit PCX cut", fixture("still24.pcx").substr(0, 150)},
      {"JPEG of garbage", fixture("still.jpg").substr(0, 3) + std::string(300, '\x5A')},
      {"icon of garbage", fixture("still.ico").substr(0, 4) + std::string(300, '\x7F')},
  };
  for (const auto& c : cases) EXPECT_FALSE(decode_picture(c.bytes)) << c.name;
}

// Meant for the sanitizer build too: cut and damaged pictures only have to come back, with or
// without a picture, and never read or write out of bounds.
TEST(DecodePicture, SurvivesTruncatedAndDamagedBytes) {
  std::vector<std::string> pictures;
  for (const char* name :
       {"still.jpg", "still-progressive.jpg", "still-cmyk.jpg", "still.bmp", "still.ico",
        "still.cur", "still.gif", "animated.gif", "still.pcx", "still24.pcx"}) {
    pictures.push_back(fixture(name));
  }
  pictures.emplace_back(APP_ICON);
  std::mt19937 random(20240611);  // fixed seed: the same cases every run
  int decoded = 0, runs = 0;
  for (const std::string& original : pictures) {
    const size_t size = original.size();
    // Every length up to 400 bytes, then 100 lengths spread over the rest.
    for (size_t length = 0; length < size; length += length < 400 ? 1 : size / 100 + 1) {
      decoded += decode_picture(original.substr(0, length)).has_value();
      ++runs;
    }
    for (int i = 0; i < 300; ++i) {
      std::string damaged = original;
      const int changes = 1 + static_cast<int>(random() % 4);
      for (int c = 0; c < changes; ++c) {
        // Mostly within the headers, where the sizes and offsets are.
        const size_t span = random() % 2 ? std::min<size_t>(size, 64) : size;
        damaged[random() % span] ^= static_cast<char>(1 + random() % 255);
      }
      decoded += decode_picture(damaged).has_value();
      ++runs;
    }
  }
  EXPECT_GT(runs, 3000);
  EXPECT_GT(decoded, 0);  // the damage leaves some pictures readable
}

}  // namespace
}  // namespace ferrowick
