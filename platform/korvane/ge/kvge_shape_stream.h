// The framing of the kernel's binary shape data in the streams drawings carry (the regions'
// faces, the solids' bodies): an 8-character name, the format's version (4 bytes), the length
// of the data (8 bytes) and its CRC-32 (4 bytes), numbers little-endian, then the data. Only the
// geometry floor's sources use it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kvgestream {

constexpr size_t kHeaderSize = 24;

// The data behind its header.
std::vector<unsigned char> frame(const char (&name)[8], uint32_t version, const std::string& data);
// The data of a framed stream; false with why set when the name, version, length or checksum
// does not hold.
bool unframe(const unsigned char* stream, size_t size, const char (&name)[8], uint32_t version, std::string& data,
             std::string& why);

}  // namespace kvgestream
