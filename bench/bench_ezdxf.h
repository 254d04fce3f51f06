// The drawings of mixed kinds the benchmarks open as a user's drawing from elsewhere: written by
// ezdxf (/usr/bin/python3 with python3-ezdxf).
#pragma once

#include <unistd.h>

#include <filesystem>
#include <string>

#include "bench_process.h"

// A drawing of n entities of mixed kinds as ezdxf writes it (an R2010 file of lines, circles,
// arcs, light polylines, texts, multiline texts, points, ellipses, splines and inserts, a third
// on a second layer): the layout and the group order of a file from elsewhere.
const char* const kEzdxfMixed = R"(
import sys, ezdxf
n, path = int(sys.argv[1]), sys.argv[2]
doc = ezdxf.new('R2010')
msp = doc.modelspace()
blk = doc.blocks.new('MARK')
blk.add_line((0, 0), (1, 1))
blk.add_circle((0, 0), 0.5)
doc.layers.add('PARTS', color=3)
for i in range(n):
    x, y = (i % 1000) * 1.25, (i // 1000) * 0.75
    a = {'layer': 'PARTS'} if i % 3 == 0 else {}
    k = i % 10
    if k == 0: msp.add_line((x, y), (x + 1, y + 0.7), dxfattribs=a)
    elif k == 1: msp.add_circle((x, y), 0.1 + i * 1e-6, dxfattribs=a)
    elif k == 2: msp.add_arc((x, y), 0.3, 10, 170, dxfattribs=a)
    elif k == 3: msp.add_lwpolyline([(x, y), (x + 0.2, y + 0.3), (x + 0.4, y), (x + 0.6, y + 0.3)], dxfattribs=a)
    elif k == 4: msp.add_text('P%d' % i, height=0.25, dxfattribs=a).set_placement((x, y))
    elif k == 5: msp.add_mtext('M%d\\Pline' % i, dxfattribs=dict(a, char_height=0.2, insert=(x, y)))
    elif k == 6: msp.add_point((x, y), dxfattribs=a)
    elif k == 7: msp.add_ellipse((x, y), major_axis=(0.4, 0.1), ratio=0.5, dxfattribs=a)
    elif k == 8: msp.add_spline([(x, y), (x + 0.3, y + 0.2), (x + 0.6, y - 0.1), (x + 0.9, y)], dxfattribs=a)
    else: msp.add_blockref('MARK', (x, y), dxfattribs=a)
doc.saveas(path)
)";

// Writes that drawing of n entities to path; false when ezdxf is missing or failed.
inline bool writeEzdxfMixed(long n, const std::string& path) {
  return runProcess({"/usr/bin/python3", "-c", kEzdxfMixed, std::to_string(n), path}).ok;
}

// That drawing in a folder of the benchmark's own under /tmp (named by tag and the process),
// removed with the folder when this goes, whatever way the benchmark leaves. path() is empty
// when the drawing could not be made.
class EzdxfMixedDrawing {
 public:
  EzdxfMixedDrawing(const std::string& tag, long n)
      : m_dir("/tmp/korv_" + tag + "_bench_" + std::to_string(::getpid())) {
    std::error_code ec;
    std::filesystem::create_directories(m_dir, ec);
    if (!ec && writeEzdxfMixed(n, m_dir + "/mixed.dxf")) m_path = m_dir + "/mixed.dxf";
  }
  ~EzdxfMixedDrawing() {
    std::error_code ec;
    std::filesystem::remove_all(m_dir, ec);
  }
  EzdxfMixedDrawing(const EzdxfMixedDrawing&) = delete;
  EzdxfMixedDrawing& operator=(const EzdxfMixedDrawing&) = delete;
  const std::string& dir() const { return m_dir; }
  const std::string& path() const { return m_path; }

 private:
  std::string m_dir, m_path;
};
