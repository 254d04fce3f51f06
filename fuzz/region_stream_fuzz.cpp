// The faces stream of regions and the body stream of solids (drawings carry them in 310 chunks):
// any input ends in faces or a body, or in a refusal, never a crash. An input whose first byte
// is 'K' gets a sound faces header over the rest, one whose first byte is 'B' a sound body
// header (version, length and checksum right), so that the kernel's reader of the shape data is
// reached; any other input is read as it is, header and all, by both readers. What reads is
// measured and written again, and what it writes reads again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "korvane/ge/kvge_kernel.h"
#include "korvane/ge/kvge_region.h"
#include "korvane/ge/kvge_solid.h"

namespace {

std::vector<unsigned char> withHeader(const uint8_t* data, size_t size, bool body = false) {
  std::vector<unsigned char> out = {'K', 'O', 'R', 'V', 'F', 'A', 'C', 'E'};
  if (body) out = {'K', 'O', 'R', 'V', 'B', 'O', 'D', 'Y'};
  auto put = [&](uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<unsigned char>(v >> (8 * i)));
  };
  put(body ? KvGeSolid::kStreamVersion : KvGeRegion::kStreamVersion, 4);
  put(size, 8);
  put(KvGeRegion::crc32(data, size), 4);
  out.insert(out.end(), data, data + size);
  return out;
}

}  // namespace

void readBody(const uint8_t* data, size_t size) {
  std::vector<unsigned char> stream =
      size > 0 && data[0] == 'B' ? withHeader(data + 1, size - 1, true) : std::vector<unsigned char>(data, data + size);
  KvGeSolid solid;
  if (KvGeSolid::fromStream(stream.data(), stream.size(), solid) != Kv::eOk) return;
  (void)solid.volume();
  KvGePoint3d lo, hi;
  solid.getExtents(lo, hi);
  const std::vector<unsigned char> again = solid.toStream();
  KvGeSolid back;
  if (!again.empty() && KvGeSolid::fromStream(again.data(), again.size(), back) != Kv::eOk) std::abort();
}

// The geometry kernel's library is loaded before the run: its code is the target's from the
// first input on.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (!kvgeKernel()) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  readBody(data, size);
  std::vector<unsigned char> stream =
      size > 0 && data[0] == 'K' ? withHeader(data + 1, size - 1) : std::vector<unsigned char>(data, data + size);
  KvGeRegion region;
  if (KvGeRegion::fromStream(stream.data(), stream.size(), region) != Kv::eOk) return 0;
  KvGePlane plane;
  region.getPlane(plane);
  (void)region.area();
  const std::vector<unsigned char> again = region.toStream();
  KvGeRegion back;
  if (!again.empty() && KvGeRegion::fromStream(again.data(), again.size(), back) != Kv::eOk) std::abort();
  return 0;
}
