// Build-time generator of the embedded resources ALERT_SOUND and APP_ICON.
//
// Usage: generate_resources OUTPUT_DIR
// Writes OUTPUT_DIR/resources_data.cpp (the two byte arrays behind resources/resources.h) and,
// for inspection, OUTPUT_DIR/alert_sound.wav and OUTPUT_DIR/app_icon.ico. The bytes depend on
// nothing but this file, so every build produces the same resources.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

void put_u16(Bytes& out, uint32_t value) {
  out.push_back(static_cast<uint8_t>(value & 0xFF));
  out.push_back(static_cast<uint8_t>((value >> 8) & 0xFF));
}

void put_u32(Bytes& out, uint32_t value) {
  put_u16(out, value & 0xFFFF);
  put_u16(out, value >> 16);
}

void put_tag(Bytes& out, const char* tag) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(tag[i]));
}

// ---------------------------------------------------------------------------------------------
// ALERT_SOUND: 26,319 mono 16-bit samples at 8000 samples/s, a two-tone (hi-lo) siren in three
// bursts with silence between them.

constexpr int SAMPLE_RATE = 8000;
constexpr int SAMPLE_COUNT = 26319;
constexpr double PI = 3.14159265358979323846;

struct Burst {
  double start_s;
  double end_s;
};
constexpr std::array<Burst, 3> BURSTS{{{0.1, 0.8}, {0.9, 1.7}, {1.9, 3.2}}};

constexpr double HIGH_TONE_HZ = 960.0;
constexpr double LOW_TONE_HZ = 720.0;
constexpr double TONE_SWITCH_S = 0.125;  // each tone sounds this long before the other one
constexpr double EDGE_RAMP_S = 0.004;    // fade in and out so that bursts start without a click
constexpr double DRIVE = 1.8;            // overdriven sine: a harsh, nearly square alarm tone

Bytes make_alert_sound() {
  std::vector<int16_t> samples(SAMPLE_COUNT, 0);
  double phase = 0.0;  // continuous across tone switches, so the switches do not click
  for (int i = 0; i < SAMPLE_COUNT; ++i) {
    const double t = static_cast<double>(i) / SAMPLE_RATE;
    const Burst* burst = nullptr;
    for (const Burst& b : BURSTS) {
      if (t >= b.start_s && t < b.end_s) burst = &b;
    }
    if (burst == nullptr) {
      phase = 0.0;
      continue;
    }
    const double in_burst = t - burst->start_s;
    const bool high = static_cast<int>(in_burst / TONE_SWITCH_S) % 2 == 0;
    phase += 2.0 * PI * (high ? HIGH_TONE_HZ : LOW_TONE_HZ) / SAMPLE_RATE;
    if (phase > 2.0 * PI) phase -= 2.0 * PI;
    const double envelope =
        std::min({1.0, in_burst / EDGE_RAMP_S, (burst->end_s - t) / EDGE_RAMP_S});
    const double shaped = std::clamp(DRIVE * std::sin(phase), -1.0, 1.0);
    samples[i] = static_cast<int16_t>(std::lround(32767.0 * envelope * shaped));
  }

  const uint32_t data_size = SAMPLE_COUNT * 2;
  Bytes out;
  put_tag(out, "RIFF");
  put_u32(out, 4 + 8 + 16 + 8 + data_size);
  put_tag(out, "WAVE");
  put_tag(out, "fmt ");
  put_u32(out, 16);
  put_u16(out, 1);                // PCM
  put_u16(out, 1);                // mono
  put_u32(out, SAMPLE_RATE);      // samples per second
  put_u32(out, SAMPLE_RATE * 2);  // bytes per second
  put_u16(out, 2);                // block align
  put_u16(out, 16);               // bits per sample
  put_tag(out, "data");
  put_u32(out, data_size);
  for (int16_t s : samples) put_u16(out, static_cast<uint16_t>(s));
  return out;
}

// ---------------------------------------------------------------------------------------------
// APP_ICON: a head-and-shoulders figure, a light-orange ball of a head over glossy blue shoulders
// on a transparent background, as 16 x 16 and 32 x 32 images of 256 colours.

struct Rgb {
  double r, g, b;
};

Rgb mix(Rgb a, Rgb b, double t) {
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

// A ramp from shadow through the base colour to the highlight, t in [0, 1].
Rgb ramp(Rgb shadow, Rgb base, Rgb highlight, double t) {
  constexpr double BASE_AT = 0.65;
  return t < BASE_AT ? mix(shadow, base, t / BASE_AT)
                     : mix(base, highlight, (t - BASE_AT) / (1.0 - BASE_AT));
}

// Palette layout: 0 black (the colour under transparent pixels), 1..127 the skin ramp,
// 128..254 the blue ramp, 255 white.
constexpr int SKIN_FIRST = 1;
constexpr int BLUE_FIRST = 128;
constexpr int RAMP_LENGTH = 127;

std::array<Rgb, 256> make_palette() {
  std::array<Rgb, 256> palette{};
  const Rgb skin_shadow{176, 92, 34}, skin_base{250, 178, 108}, skin_highlight{255, 236, 208};
  const Rgb blue_shadow{8, 28, 92}, blue_base{34, 104, 214}, blue_highlight{214, 236, 255};
  for (int k = 0; k < RAMP_LENGTH; ++k) {
    const double t = static_cast<double>(k) / (RAMP_LENGTH - 1);
    palette[SKIN_FIRST + k] = ramp(skin_shadow, skin_base, skin_highlight, t);
    palette[BLUE_FIRST + k] = ramp(blue_shadow, blue_base, blue_highlight, t);
  }
  palette[255] = {255, 255, 255};
  return palette;
}

struct Vec3 {
  double x, y, z;
};

Vec3 normalised(Vec3 v) {
  const double n = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
  return {v.x / n, v.y / n, v.z / n};
}

double dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// Light from the upper left, towards the viewer; the blinn half vector for the highlight.
const Vec3 LIGHT = normalised({-0.5, -0.65, 0.6});
const Vec3 HALF = normalised({LIGHT.x, LIGHT.y, LIGHT.z + 1.0});

// Shade of a surface normal, 0 (shadow) to 1 (highlight).
double shade(Vec3 normal, double gloss_strength, double gloss_exponent) {
  const double diffuse = std::max(0.0, dot(normal, LIGHT));
  const double gloss = gloss_strength * std::pow(std::max(0.0, dot(normal, HALF)), gloss_exponent);
  return std::clamp(0.15 + 0.6 * diffuse + gloss, 0.0, 1.0);
}

// The figure, in units of the icon's width, y growing downwards.
constexpr double HEAD_X = 0.5, HEAD_Y = 0.3125, HEAD_R = 0.21;
constexpr double BODY_X = 0.5, BODY_Y = 1.04, BODY_RX = 0.47, BODY_RY = 0.46;

enum class Part { NONE, HEAD, BODY };

Part part_at(double u, double v) {
  const double hx = (u - HEAD_X) / HEAD_R, hy = (v - HEAD_Y) / HEAD_R;
  if (hx * hx + hy * hy <= 1.0) return Part::HEAD;
  const double bx = (u - BODY_X) / BODY_RX, by = (v - BODY_Y) / BODY_RY;
  if (bx * bx + by * by <= 1.0) return Part::BODY;
  return Part::NONE;
}

uint8_t colour_index(Part part, double u, double v, bool edge) {
  double ex = 0, ey = 0;
  int first = 0;
  double gloss_strength = 0, gloss_exponent = 1;
  if (part == Part::HEAD) {
    ex = (u - HEAD_X) / HEAD_R;
    ey = (v - HEAD_Y) / HEAD_R;
    first = SKIN_FIRST;
    gloss_strength = 0.35;
    gloss_exponent = 12;
  } else {
    ex = (u - BODY_X) / BODY_RX;
    ey = (v - BODY_Y) / BODY_RY;
    first = BLUE_FIRST;
    gloss_strength = 0.8;  // glossy: a small, strong highlight
    gloss_exponent = 90;
  }
  const double z = std::sqrt(std::max(0.0, 1.0 - ex * ex - ey * ey));
  double t = shade(normalised({ex, ey, z + 1e-9}), gloss_strength, gloss_exponent);
  if (edge) t *= 0.55;  // a darker rim keeps the outline crisp at 16 pixels
  return static_cast<uint8_t>(first + std::lround(t * (RAMP_LENGTH - 1)));
}

// One ICO image: BITMAPINFOHEADER, palette, colour pixels bottom row first, AND mask.
Bytes make_icon_image(int w, const std::array<Rgb, 256>& palette) {
  std::vector<Part> parts(static_cast<size_t>(w) * w);
  for (int y = 0; y < w; ++y) {
    for (int x = 0; x < w; ++x) {
      parts[static_cast<size_t>(y) * w + x] = part_at((x + 0.5) / w, (y + 0.5) / w);
    }
  }
  auto part = [&](int x, int y) {
    if (x < 0 || y < 0 || x >= w || y >= w) return Part::NONE;
    return parts[static_cast<size_t>(y) * w + x];
  };

  Bytes out;
  put_u32(out, 40);     // header size
  put_u32(out, w);      // width
  put_u32(out, 2 * w);  // height: colour image and mask
  put_u16(out, 1);      // planes
  put_u16(out, 8);      // bits per pixel
  put_u32(out, 0);      // BI_RGB
  put_u32(out, 0);      // image size
  put_u32(out, 0);      // horizontal resolution
  put_u32(out, 0);      // vertical resolution
  put_u32(out, 256);    // colours used
  put_u32(out, 256);    // colours important
  for (const Rgb& c : palette) {
    out.push_back(static_cast<uint8_t>(std::lround(c.b)));
    out.push_back(static_cast<uint8_t>(std::lround(c.g)));
    out.push_back(static_cast<uint8_t>(std::lround(c.r)));
    out.push_back(0);
  }
  for (int y = w - 1; y >= 0; --y) {
    for (int x = 0; x < w; ++x) {
      const Part p = part(x, y);
      if (p == Part::NONE) {
        out.push_back(0);
        continue;
      }
      const bool edge =
          part(x - 1, y) != p || part(x + 1, y) != p || part(x, y - 1) != p || part(x, y + 1) != p;
      out.push_back(colour_index(p, (x + 0.5) / w, (y + 0.5) / w, edge));
    }
  }
  const int mask_row_bytes = ((w + 31) / 32) * 4;
  for (int y = w - 1; y >= 0; --y) {
    std::vector<uint8_t> row(mask_row_bytes, 0);
    for (int x = 0; x < w; ++x) {
      if (part(x, y) == Part::NONE) row[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
    }
    out.insert(out.end(), row.begin(), row.end());
  }
  return out;
}

Bytes make_app_icon() {
  const auto palette = make_palette();
  const std::array<Bytes, 2> images{make_icon_image(16, palette), make_icon_image(32, palette)};
  Bytes out;
  put_u16(out, 0);  // reserved
  put_u16(out, 1);  // icon
  put_u16(out, static_cast<uint32_t>(images.size()));
  uint32_t offset = 6 + 16 * static_cast<uint32_t>(images.size());
  for (size_t i = 0; i < images.size(); ++i) {
    const int w = i == 0 ? 16 : 32;
    out.push_back(static_cast<uint8_t>(w));  // width
    out.push_back(static_cast<uint8_t>(w));  // height
    out.push_back(0);                        // colour count: 0 for 256 colours
    out.push_back(0);                        // reserved
    put_u16(out, 1);                         // planes
    put_u16(out, 8);                         // bits per pixel
    put_u32(out, static_cast<uint32_t>(images[i].size()));
    put_u32(out, offset);
    offset += static_cast<uint32_t>(images[i].size());
  }
  for (const Bytes& image : images) out.insert(out.end(), image.begin(), image.end());
  return out;
}

// ---------------------------------------------------------------------------------------------
// Output

// A char array with an explicit length, so that embedded NULs are kept, and a string_view over
// it that is constant-initialised (usable from other translation units' static initialisers).
void write_array(std::ostream& out, const char* array_name, const char* view_name,
                 const Bytes& bytes) {
  out << "namespace {\nalignas(4) const char " << array_name << '[' << bytes.size() << "] = {";
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i % 16 == 0) out << "\n   ";
    char item[16];
    std::snprintf(item, sizeof item, " '\\x%02x',", bytes[i]);
    out << item;
  }
  out << "\n};\n";
  out << "}  // namespace\n\n";
  out << "constinit const std::string_view " << view_name << '{' << array_name << ", "
      << bytes.size() << "};\n\n";
}

bool write_file(const std::string& path, const std::string& content) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << content;
  file.close();
  if (!file) {
    std::cerr << "generate_resources: cannot write " << path << '\n';
    return false;
  }
  return true;
}

std::string as_string(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: generate_resources OUTPUT_DIR\n";
    return 2;
  }
  const std::string dir = argv[1];
  const Bytes sound = make_alert_sound();
  const Bytes icon = make_app_icon();
  if (sound.size() != 52682 || icon.size() != 3638) {
    std::cerr << "generate_resources: wrong sizes " << sound.size() << ", " << icon.size() << '\n';
    return 1;
  }

  std::ostringstream cpp;
  cpp << "// Generated by resources/generate_resources.cpp. Do not edit.\n"
      << "#include \"resources/resources.h\"\n\n"
      << "namespace ferrowick {\n\n";
  write_array(cpp, "ALERT_SOUND_BYTES", "ALERT_SOUND", sound);
  write_array(cpp, "APP_ICON_BYTES", "APP_ICON", icon);
  cpp << "}  // namespace ferrowick\n";

  const bool ok = write_file(dir + "/resources_data.cpp", cpp.str()) &&
                  write_file(dir + "/alert_sound.wav", as_string(sound)) &&
                  write_file(dir + "/app_icon.ico", as_string(icon));
  return ok ? 0 : 1;
}
