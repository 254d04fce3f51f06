// Hatch pattern files: any text reads whole or is refused with the line that fails, and what
// reads makes families that clip a small hatch without a fault.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "korvane/db/kvdb_hatch_boundary.h"
#include "korvane/db/kvdb_hatch_patterns.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<KvDbPattern> patterns;
  std::string why;
  if (!kvdbReadPatterns(text, "fuzz.pat", patterns, &why)) {
    if (why.empty()) __builtin_trap();  // a refusal always says why
    return 0;
  }
  // A square with a round hole, hatched with each pattern read.
  kvdbhatch::Boundary b;
  kvdbhatch::Loop square;
  square.type = 1 | 2;
  square.vertices = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
  kvdbhatch::Loop hole;
  hole.type = 2;
  hole.vertices = {{4, 5}, {6, 5}};
  hole.bulges = {1, 1};
  hole.hasBulge = true;
  b.loops = {square, hole};
  for (const KvDbPattern& p : patterns) {
    if (p.lines.empty()) __builtin_trap();  // no pattern is half read
    std::vector<kvdbhatch::Segment> segments;
    kvdbhatch::Lines lines;
    lines.families = kvdbhatch::patternFamilies(p, 1.0, 0.3);
    if (kvdbhatch::clipFamilies(b, lines.families, lines.segments) != Kv::eOk) continue;
    KvGeOutline drawn;
    kvdbhatch::addDrawnLines(lines, 0, drawn);
  }
  return 0;
}
