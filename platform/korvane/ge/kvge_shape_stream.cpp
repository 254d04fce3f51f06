// The framing of the kernel's shape data in drawings' streams (see kvge_shape_stream.h).
#include "korvane/ge/kvge_shape_stream.h"

#include <cstring>

#include "korvane/ge/kvge_region.h"

namespace kvgestream {

namespace {

// Shifting the value rather than copying its memory makes the bytes the same on every host: 0x0102
// in 4 bytes becomes 02 01 00 00.
void putLE(std::vector<unsigned char>& out, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<unsigned char>(v >> (8 * i)));
}

uint64_t getLE(const unsigned char* p, int bytes) {
  uint64_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

}  // namespace

std::vector<unsigned char> frame(const char (&name)[8], uint32_t version, const std::string& data) {
  // The name goes in without a terminator, so the header is 8 + 4 + 8 + 4 = 24 bytes, which is
  // kHeaderSize.
  std::vector<unsigned char> out(name, name + sizeof name);
  putLE(out, version, 4);
  putLE(out, data.size(), 8);
  putLE(out, KvGeRegion::crc32(reinterpret_cast<const unsigned char*>(data.data()), data.size()), 4);
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

bool unframe(const unsigned char* stream, size_t size, const char (&name)[8], uint32_t version, std::string& data,
             std::string& why) {
  // The size test comes first: the reads at fixed offsets and the subtraction of kHeaderSize below
  // rely on it.
  if (!stream || size < kHeaderSize || std::memcmp(stream, name, sizeof name) != 0) {
    why = "the stream has no " + std::string(name, sizeof name) + " header";
    return false;
  }
  if (getLE(stream + 8, 4) != version) {
    why = "the stream has a version this host does not read";
    return false;
  }
  const uint64_t length = getLE(stream + 12, 8);
  // Bytes left over are refused as well as missing ones: a stream of 30 bytes must say 6. The
  // checksum then reads only within the stream.
  if (length != size - kHeaderSize) {
    why = "the stream has another length than its header says";
    return false;
  }
  const unsigned char* payload = stream + kHeaderSize;
  if (getLE(stream + 20, 4) != KvGeRegion::crc32(payload, length)) {
    why = "the stream fails its checksum";
    return false;
  }
  // Reached only when every check held, so a refused stream leaves data as it was.
  data.assign(reinterpret_cast<const char*>(payload), length);
  return true;
}

}  // namespace kvgestream
