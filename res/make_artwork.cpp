// Draws the program's pictures and writes them as BMP and ICO files for the resource script:
//   banner.bmp   1776 x 326, 4 bits per pixel: "NUVRA VI640" in roughened capitals on magenta
//   updated.bmp  128 x 128, 32 bits per pixel with alpha: green round badge with a white tick
//   castorel.ico one 69 x 69 image, 24 bits per pixel: orange round badge with white dots
// Everything is computed from fixed numbers, so every run writes the same bytes.
// Build and run on the build host: make_artwork <output folder>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

struct Rgb {
  std::uint8_t r, g, b;
};

struct Point {
  double x, y;
};

// Little-endian byte writer for the file headers.
class Bytes {
 public:
  void AppendU8(unsigned v) { m_data.push_back(static_cast<std::uint8_t>(v)); }
  void AppendU16(unsigned v) {
    AppendU8(v & 0xFF);
    AppendU8((v >> 8) & 0xFF);
  }
  void AppendU32(std::uint32_t v) {
    AppendU16(v & 0xFFFF);
    AppendU16(v >> 16);
  }
  void AppendI32(std::int32_t v) { AppendU32(static_cast<std::uint32_t>(v)); }
  void Append(const std::vector<std::uint8_t>& more) { m_data.insert(m_data.end(), more.begin(), more.end()); }
  std::size_t Size() const { return m_data.size(); }
  const std::vector<std::uint8_t>& Data() const { return m_data; }

 private:
  std::vector<std::uint8_t> m_data;
};

constexpr std::uint32_t kFileHeaderSize = 14;
constexpr std::uint32_t kInfoHeaderSize = 40;

std::size_t RowStride(int width, int bitsPerPixel) {
  return static_cast<std::size_t>((width * bitsPerPixel + 31) / 32) * 4;
}

void InfoHeader(Bytes& out, int width, int height, int bitsPerPixel, std::uint32_t imageSize,
                std::uint32_t paletteEntries) {
  out.AppendU32(kInfoHeaderSize);
  out.AppendI32(width);
  out.AppendI32(height);  // positive: rows bottom-up
  out.AppendU16(1);       // planes
  out.AppendU16(bitsPerPixel);
  out.AppendU32(0);  // BI_RGB
  out.AppendU32(imageSize);
  out.AppendI32(2835);  // 72 dpi
  out.AppendI32(2835);
  out.AppendU32(paletteEntries);
  out.AppendU32(0);
}

bool WriteFile(const std::string& path, const Bytes& bytes) {
  std::ofstream file(path, std::ios::binary);
  file.write(reinterpret_cast<const char*>(bytes.Data().data()), static_cast<std::streamsize>(bytes.Size()));
  return static_cast<bool>(file);
}

// Deterministic value noise in [0,1): roughens the banner's letter edges.
double Hash(int x, int y) {
  std::uint32_t h = static_cast<std::uint32_t>(x) * 374761393u + static_cast<std::uint32_t>(y) * 668265263u;
  h = (h ^ (h >> 13)) * 1274126177u;
  h ^= h >> 16;
  return (h & 0xFFFFFF) / double(0x1000000);
}

double SmoothNoise(double x, double y) {
  const int x0 = static_cast<int>(std::floor(x));
  const int y0 = static_cast<int>(std::floor(y));
  const double fx = x - x0, fy = y - y0;
  const double sx = fx * fx * (3 - 2 * fx), sy = fy * fy * (3 - 2 * fy);
  const double top = Hash(x0, y0) + (Hash(x0 + 1, y0) - Hash(x0, y0)) * sx;
  const double bottom = Hash(x0, y0 + 1) + (Hash(x0 + 1, y0 + 1) - Hash(x0, y0 + 1)) * sx;
  return top + (bottom - top) * sy;
}

double SegmentDistance(Point p, Point a, Point b) {
  const double dx = b.x - a.x, dy = b.y - a.y;
  const double len2 = dx * dx + dy * dy;
  double t = len2 > 0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / len2 : 0;
  t = std::clamp(t, 0.0, 1.0);
  const double ex = p.x - (a.x + t * dx), ey = p.y - (a.y + t * dy);
  return std::sqrt(ex * ex + ey * ey);
}

// Capitals and digits as stroke paths in a box of width `width` and height 1 (y grows down).
struct Glyph {
  char letter;
  double width;
  std::vector<std::vector<Point>> strokes;
};

const std::vector<Glyph>& StrokeFont() {
  static const std::vector<Glyph> font = {
      {'N', 0.8, {{{0, 1}, {0, 0}, {0.8, 1}, {0.8, 0}}}},
      {'U', 0.8, {{{0, 0}, {0, 0.78}, {0.18, 1}, {0.62, 1}, {0.8, 0.78}, {0.8, 0}}}},
      {'V', 0.86, {{{0, 0}, {0.43, 1}, {0.86, 0}}}},
      {'R',
       0.8,
       {{{0, 1}, {0, 0}, {0.62, 0}, {0.8, 0.14}, {0.8, 0.34}, {0.62, 0.48}, {0, 0.48}}, {{0.4, 0.48}, {0.8, 1}}}},
      {'A', 0.9, {{{0, 1}, {0.45, 0}, {0.9, 1}}, {{0.2, 0.64}, {0.7, 0.64}}}},
      {'I', 0.0, {{{0, 0}, {0, 1}}}},
      {'6',
       0.76,
       {{{0.72, 0.06},
         {0.56, 0},
         {0.2, 0},
         {0, 0.22},
         {0, 0.8},
         {0.18, 1},
         {0.58, 1},
         {0.76, 0.8},
         {0.76, 0.62},
         {0.58, 0.44},
         {0.18, 0.44},
         {0, 0.6}}}},
      {'4', 0.8, {{{0.6, 1}, {0.6, 0}, {0, 0.7}, {0.8, 0.7}}}},
      {'0',
       0.76,
       {{{0.18, 0}, {0.58, 0}, {0.76, 0.2}, {0.76, 0.8}, {0.58, 1}, {0.18, 1}, {0, 0.8}, {0, 0.2}, {0.18, 0}}}},
      {' ', 0.3, {}},
  };
  return font;
}

const Glyph& GlyphFor(char letter) {
  for (const Glyph& g : StrokeFont())
    if (g.letter == letter) return g;
  return StrokeFont().back();
}

// 4-bit banner: palette index 0 is the transparent magenta, index 1 the drawing colour.
bool WriteBanner(const std::string& path) {
  constexpr int kWidth = 1776, kHeight = 326;
  constexpr double kCapHeight = 176, kStroke = 30, kGap = 30, kBaseline = 251;
  const std::string text = "NUVRA VI640";

  struct Segment {
    Point a, b;
  };
  std::vector<Segment> segments;
  double total = 0;
  for (char c : text) total += GlyphFor(c).width * kCapHeight + kGap;
  total -= kGap;
  double x = (kWidth - total) / 2;
  const double top = kBaseline - kCapHeight;
  for (char c : text) {
    const Glyph& g = GlyphFor(c);
    for (const auto& stroke : g.strokes)
      for (std::size_t i = 1; i < stroke.size(); ++i)
        segments.push_back({{x + stroke[i - 1].x * kCapHeight, top + stroke[i - 1].y * kCapHeight},
                            {x + stroke[i].x * kCapHeight, top + stroke[i].y * kCapHeight}});
    x += g.width * kCapHeight + kGap;
  }

  const std::size_t stride = RowStride(kWidth, 4);
  std::vector<std::uint8_t> pixels(stride * kHeight, 0);
  for (int row = 0; row < kHeight; ++row) {
    for (int col = 0; col < kWidth; ++col) {
      const Point p{col + 0.5, row + 0.5};
      double nearest = 1e9;
      for (const Segment& s : segments) nearest = std::min(nearest, SegmentDistance(p, s.a, s.b));
      // Ragged edges: coarse wobble plus fine grain, and a few worn specks inside the strokes.
      const double rough =
          9 * (SmoothNoise(col / 11.0, row / 11.0) - 0.5) + 5 * (SmoothNoise(col / 3.0 + 100, row / 3.0) - 0.5);
      bool ink = nearest < kStroke / 2 + rough;
      if (ink && Hash(col / 4, row / 4 + 7000) < 0.035) ink = false;
      if (!ink) continue;
      const int bottomUp = kHeight - 1 - row;
      std::uint8_t& cell = pixels[bottomUp * stride + col / 2];
      cell |= (col % 2 == 0) ? 0x10 : 0x01;
    }
  }

  const Rgb palette[16] = {
      {255, 0, 255}, {147, 15, 165}, {0, 0, 0},     {128, 0, 0},     {0, 128, 0},     {128, 128, 0},
      {0, 0, 128},   {128, 0, 128},  {0, 128, 128}, {192, 192, 192}, {128, 128, 128}, {255, 0, 0},
      {0, 255, 0},   {255, 255, 0},  {0, 0, 255},   {255, 255, 255},
  };
  Bytes out;
  const std::uint32_t offset = kFileHeaderSize + kInfoHeaderSize + 16 * 4;
  out.AppendU16(0x4D42);
  out.AppendU32(offset + static_cast<std::uint32_t>(pixels.size()));
  out.AppendU32(0);
  out.AppendU32(offset);
  InfoHeader(out, kWidth, kHeight, 4, static_cast<std::uint32_t>(pixels.size()), 16);
  for (const Rgb& c : palette) {
    out.AppendU8(c.b);
    out.AppendU8(c.g);
    out.AppendU8(c.r);
    out.AppendU8(0);
  }
  out.Append(pixels);
  return WriteFile(path, out);
}

// Coverage of a pixel by a shape, by 4x4 supersampling, so round edges are smooth.
template <typename Inside>
double Coverage(int col, int row, Inside inside) {
  int hits = 0;
  for (int sy = 0; sy < 4; ++sy)
    for (int sx = 0; sx < 4; ++sx)
      if (inside(Point{col + (sx + 0.5) / 4, row + (sy + 0.5) / 4})) ++hits;
  return hits / 16.0;
}

std::uint8_t Mix(std::uint8_t from, std::uint8_t to, double amount) {
  return static_cast<std::uint8_t>(std::lround(from + (to - from) * amount));
}

// 32-bit badge with straight alpha. Pixels outside the badge keep the dialog face colour, so a
// picture control that ignores alpha still shows a clean round badge.
bool WriteUpdatedBadge(const std::string& path) {
  constexpr int kSize = 128;
  const Rgb face{240, 240, 240}, green{46, 160, 67}, darkGreen{30, 118, 48}, white{255, 255, 255};
  const Point centre{64, 64};
  const Point tick[] = {{36, 66}, {56, 86}, {94, 44}};

  Bytes pixels;
  for (int bottomUp = 0; bottomUp < kSize; ++bottomUp) {
    const int row = kSize - 1 - bottomUp;
    for (int col = 0; col < kSize; ++col) {
      auto inDisc = [&](Point p, double radius) { return std::hypot(p.x - centre.x, p.y - centre.y) < radius; };
      const double outer = Coverage(col, row, [&](Point p) { return inDisc(p, 62); });
      const double inner = Coverage(col, row, [&](Point p) { return inDisc(p, 57); });
      const double mark = Coverage(col, row, [&](Point p) {
        return SegmentDistance(p, tick[0], tick[1]) < 7 || SegmentDistance(p, tick[1], tick[2]) < 7;
      });
      Rgb c{Mix(darkGreen.r, green.r, inner), Mix(darkGreen.g, green.g, inner), Mix(darkGreen.b, green.b, inner)};
      c = {Mix(c.r, white.r, mark), Mix(c.g, white.g, mark), Mix(c.b, white.b, mark)};
      c = {Mix(face.r, c.r, outer), Mix(face.g, c.g, outer), Mix(face.b, c.b, outer)};
      pixels.AppendU8(c.b);
      pixels.AppendU8(c.g);
      pixels.AppendU8(c.r);
      pixels.AppendU8(static_cast<unsigned>(std::lround(outer * 255)));
    }
  }

  Bytes out;
  const std::uint32_t offset = kFileHeaderSize + kInfoHeaderSize;
  out.AppendU16(0x4D42);
  out.AppendU32(offset + static_cast<std::uint32_t>(pixels.Size()));
  out.AppendU32(0);
  out.AppendU32(offset);
  InfoHeader(out, kSize, kSize, 32, static_cast<std::uint32_t>(pixels.Size()), 0);
  out.Append(pixels.Data());
  return WriteFile(path, out);
}

// One 24-bit 69 x 69 icon image; the AND mask makes the corners outside the badge transparent.
bool WriteIcon(const std::string& path) {
  constexpr int kSize = 69;
  const Rgb orange{240, 128, 24}, rim{196, 92, 10}, white{255, 255, 255};
  const double centre = kSize / 2.0;

  const std::size_t colourStride = RowStride(kSize, 24);
  const std::size_t maskStride = RowStride(kSize, 1);
  std::vector<std::uint8_t> colour(colourStride * kSize, 0), mask(maskStride * kSize, 0);
  for (int row = 0; row < kSize; ++row) {
    const int bottomUp = kSize - 1 - row;
    for (int col = 0; col < kSize; ++col) {
      const double dx = col + 0.5 - centre, dy = row + 0.5 - centre;
      const double r = std::hypot(dx, dy);
      if (r >= 33.5) {
        mask[bottomUp * maskStride + col / 8] |= static_cast<std::uint8_t>(0x80 >> (col % 8));
        continue;
      }
      Rgb c = r >= 30.5 ? rim : orange;
      // Dots on a 9-pixel grid, smaller towards the rim.
      const double gx = std::round(dx / 9) * 9, gy = std::round(dy / 9) * 9;
      const double dotRadius = 2.8 - 1.6 * std::hypot(gx, gy) / 33.5;
      if (r < 29 && std::hypot(dx - gx, dy - gy) < dotRadius) c = white;
      std::uint8_t* px = &colour[bottomUp * colourStride + col * 3];
      px[0] = c.b;
      px[1] = c.g;
      px[2] = c.r;
    }
  }

  const std::uint32_t imageSize = kInfoHeaderSize + static_cast<std::uint32_t>(colour.size() + mask.size());
  Bytes out;
  out.AppendU16(0);  // ICONDIR
  out.AppendU16(1);  // type: icon
  out.AppendU16(1);  // one image
  out.AppendU8(kSize);
  out.AppendU8(kSize);
  out.AppendU8(0);  // no palette
  out.AppendU8(0);
  out.AppendU16(1);  // planes
  out.AppendU16(24);
  out.AppendU32(imageSize);
  out.AppendU32(6 + 16);
  InfoHeader(out, kSize, kSize * 2, 24, static_cast<std::uint32_t>(colour.size() + mask.size()), 0);
  out.Append(colour);
  out.Append(mask);
  return WriteFile(path, out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_artwork <output folder>\n");
    return 2;
  }
  const std::string dir = argv[1];
  const bool ok =
      WriteBanner(dir + "/banner.bmp") && WriteUpdatedBadge(dir + "/updated.bmp") && WriteIcon(dir + "/castorel.ico");
  if (!ok) {
    std::fprintf(stderr, "make_artwork: cannot write into %s\n", dir.c_str());
    return 1;
  }
  return 0;
}
