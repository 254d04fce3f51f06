// Writes slides and slide libraries for the tests, in either byte order.
#pragma once

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace slide_writer {

// Collects a slide's records as raw bytes and puts a header in front, so a test chains calls in
// file order and hands the result of bytes() to library() or write(). The record calls return the
// slide itself and go through word() and byte(); word() alone looks at the swapped flag, so what
// byte() and raw() append keeps its order. No end record is added unless end() is called.
class Slide {
 public:
  Slide(uint16_t width, uint16_t height, bool swapped = false) : width_(width), height_(height), swapped_(swapped) {}
  Slide& vector(int fx, int fy, int tx, int ty) { return word(fx).word(fy).word(tx).word(ty); }
  // Takes five bytes: the first delta shares a word with the record code, the others get one byte
  // each. Negative deltas keep their low eight bits, so fdx = -5 gives 0xFBFB.
  Slide& offsetVector(int fdx, int fdy, int tdx, int tdy) { return word(0xFB00 | (fdx & 0xFF)).byte(fdy).byte(tdx).byte(tdy); }
  Slide& commonEnd(int dx, int dy) { return word(0xFE00 | (dx & 0xFF)).byte(dy); }
  Slide& colour(int c) { return word(0xFF00 | (c & 0xFF)); }
  // The start record (count, negative word) and one record per vertex.
  Slide& polygon(const std::vector<std::pair<int, int>>& vertices) {
    word(0xFD00).word(static_cast<int>(vertices.size())).word(-1);
    for (auto [x, y] : vertices) word(0xFD00).word(x).word(y);
    return *this;
  }
  Slide& end() { return word(0xFC00); }
  Slide& raw(std::vector<uint8_t> bytes) {
    body_.insert(body_.end(), bytes.begin(), bytes.end());
    return *this;
  }
  Slide& word(int w) {
    uint16_t v = static_cast<uint16_t>(w);
    if (swapped_) {
      body_.push_back(static_cast<uint8_t>(v >> 8));
      body_.push_back(static_cast<uint8_t>(v & 0xFF));
    } else {
      body_.push_back(static_cast<uint8_t>(v & 0xFF));
      body_.push_back(static_cast<uint8_t>(v >> 8));
    }
    return *this;
  }
  Slide& byte(int b) {
    body_.push_back(static_cast<uint8_t>(b));
    return *this;
  }
  std::vector<uint8_t> bytes() const {
    std::vector<uint8_t> out(17, 0);
    std::memcpy(out.data(), "Korvane Slide", 13);
    out[13] = '\r';
    out[14] = '\n';
    out[15] = 0x1A;
    out.push_back(86);  // type
    out.push_back(2);   // level
    // A second Slide writes the header words in the body's byte order. With 17 + 2 + 12 bytes
    // before it, the first record sits at offset 31.
    Slide header(0, 0, swapped_);
    header.word(width_).word(height_).word(0).word(0).word(0).word(0x1234);
    out.insert(out.end(), header.body_.begin(), header.body_.end());
    out.insert(out.end(), body_.begin(), body_.end());
    return out;
  }

 private:
  uint16_t width_, height_;
  bool swapped_;
  std::vector<uint8_t> body_;
};

// A library of named slides (names up to 31 characters); the directory ends with an empty name.
inline std::vector<uint8_t> library(const std::vector<std::pair<std::string, std::vector<uint8_t>>>& slides) {
  std::vector<uint8_t> out(32, 0);
  std::memcpy(out.data(), "Korvane Slide Library 1.0\r\n\x1A", 28);
  // Slide data follows the 32-byte heading and the directory, closing entry included: two slides
  // start at 32 + 36 * 3 = 140.
  size_t offset = 32 + 36 * (slides.size() + 1);
  for (const auto& [name, bytes] : slides) {
    uint8_t entry[36] = {};
    std::memcpy(entry, name.data(), name.size() < 31 ? name.size() : 31);
    // Low byte first, whatever order the slides themselves use.
    for (int i = 0; i < 4; ++i) entry[32 + i] = static_cast<uint8_t>(offset >> (8 * i));
    out.insert(out.end(), entry, entry + 36);
    offset += bytes.size();
  }
  out.insert(out.end(), 36, 0);
  for (const auto& s : slides) out.insert(out.end(), s.second.begin(), s.second.end());
  return out;
}

inline void write(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
}

}  // namespace slide_writer
