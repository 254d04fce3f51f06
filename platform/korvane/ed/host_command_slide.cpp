/*
 * Writes the current view as a slide file of coloured line segments on a fixed raster. The command
 * settles on a file name, then the writer takes the shown entities, turns their outlines into
 * chords, maps these from world to display coordinates and cuts them to the raster. The records
 * are gathered in one buffer and the header in another, and the file is opened only after both are
 * joined. Failures come back as a text that the command prints.
 */
#include "korvane/ed/host_command_slide.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "korvane/db/kvdb.h"
#include "korvane/ed/editor_internal.h"
#include "korvane/ed/kved.h"
#include "korvane/ge/kvge_outline.h"

namespace {

constexpr int kWidth = 1000, kHeight = 750;

struct Writer {
  std::vector<uint8_t> bytes;
  // Low byte first, so 0x1234 is stored as 34 12. Only the low 16 bits are kept.
  void word(int w) {
    const auto v = static_cast<uint16_t>(w);
    bytes.push_back(static_cast<uint8_t>(v & 0xFF));
    bytes.push_back(static_cast<uint8_t>(v >> 8));
  }
};

// Cuts the segment to the raster (Liang-Barsky); false when nothing of it is inside.
bool clip(double& x0, double& y0, double& x1, double& y1) {
  // t0 and t1 bound the part still inside. From (-100,100) to (100,100), the left edge gives t =
  // -100 / -200 = 0.5 and raises t0, while the right edge gives 5.5 and leaves t1 at 1. The result
  // runs from (0,100) to (100,100).
  double t0 = 0, t1 = 1;
  const double dx = x1 - x0, dy = y1 - y0;
  const double p[4] = {-dx, dx, -dy, dy};
  const double q[4] = {x0, kWidth - x0, y0, kHeight - y0};
  for (int i = 0; i < 4; ++i) {
    // The segment is parallel to this edge: it is either wholly outside or not limited by it, and
    // dividing would be by zero.
    if (p[i] == 0) {
      if (q[i] < 0) return false;
      continue;
    }
    const double t = q[i] / p[i];
    if (p[i] < 0) t0 = std::max(t0, t);
    else t1 = std::min(t1, t);
    if (t0 > t1) return false;
  }
  // The new start is held aside because the new end is still computed from the old one.
  const double ax = x0 + t0 * dx, ay = y0 + t0 * dy;
  x1 = x0 + t1 * dx;
  y1 = y0 + t1 * dy;
  x0 = ax;
  y0 = ay;
  return true;
}

// The colour an entity shows: its own, or its layer's.
int shownColour(const KvDbEntity& e) {
  const int c = e.colorIndex();
  // Values outside 1 to 255 are not colours of the entity's own, so the layer decides; 7 stands in
  // when the layer cannot be opened.
  if (c >= 1 && c <= 255) return c;
  KvDbObjectPointer<KvDbLayerTableRecord> layer(e.layerId(), KvDb::kForRead);
  return layer ? layer->colorIndex() : 7;
}

}  // namespace

int kvedWriteSlide(const std::string& path, std::string* why) {
  std::vector<KvDbObjectId> ids;
  if (!kvedShownEntities(ids, why)) return RTERROR;
  const KvEdView view = kvedGetView();
  // The width follows from the raster's 4:3 shape: a view 300 high is 400 wide. A height of zero
  // or less becomes 1, which keeps the divisions below defined.
  const double h = view.height > 0 ? view.height : 1, w = h * kWidth / kHeight;
  const double left = view.centre[0] - w / 2, bottom = view.centre[1] - h / 2;
  resbuf world{}, display{};
  world.restype = display.restype = RTSHORT;
  world.resval.i16 = 0;
  display.resval.i16 = 2;
  // With a 400 by 300 view whose lower left corner is at the origin, display point (100,75) lands
  // on (250,187.5). Failed or non-finite results drop the segment.
  auto raster = [&](const KvGePoint3d& p, double& x, double& y) {
    double in[3] = {p.x, p.y, p.z}, out[3];
    if (kvedTrans(in, &world, &display, 0, out) != RTNORM) return false;
    x = (out[0] - left) / w * kWidth;
    y = (out[1] - bottom) / h * kHeight;
    return std::isfinite(x) && std::isfinite(y);
  };

  Writer body;
  // No colour equals -1, so the first segment written is preceded by its colour.
  int colour = -1;
  for (const KvDbObjectId& id : ids) {
    KvDbObjectPointer<KvDbEntity> e(id, KvDb::kForRead);
    if (!e) continue;
    KvGeOutline outline;
    e->addOutline(outline);
    const int c = shownColour(*e.get());
    for (const KvGeOutline::Path& path : outline.paths) {
      const std::vector<KvGePoint3d> pts = KvGeOutline::chordPoints(path);
      for (size_t i = 1; i < pts.size(); ++i) {
        double x0, y0, x1, y1;
        if (!raster(pts[i - 1], x0, y0) || !raster(pts[i], x1, y1) || !clip(x0, y0, x1, y1)) continue;
        if (c != colour) {
          // Coordinates stay at or below 1000 (0x03E8), so a high byte of 0xFF cannot be mistaken
          // for the start of a segment.
          body.word(0xFF00 | c);
          colour = c;
        }
        body.word(static_cast<int>(std::lround(x0)));
        body.word(static_cast<int>(std::lround(y0)));
        body.word(static_cast<int>(std::lround(x1)));
        body.word(static_cast<int>(std::lround(y1)));
      }
    }
  }
  body.word(0xFC00);

  Writer file;
  const char id[] = "Korvane Slide\r\n\x1A";
  // Copies the 16 characters without the literal's terminator; the zero byte is then added
  // explicitly.
  file.bytes.assign(id, id + 16);
  file.bytes.push_back(0);
  file.bytes.push_back(86);  // type
  file.bytes.push_back(2);   // level
  file.word(kWidth);
  file.word(kHeight);
  // The width to height ratio times ten million, 13333333 here, split into two words with the low
  // one first.
  const auto aspect = static_cast<uint32_t>(std::lround(static_cast<double>(kWidth) / kHeight * 1e7));
  file.word(static_cast<int>(aspect & 0xFFFF));
  file.word(static_cast<int>(aspect >> 16));
  file.word(0);       // hardware fill
  file.word(0x1234);  // byte order
  file.bytes.insert(file.bytes.end(), body.bytes.begin(), body.bytes.end());

  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (out) out.write(reinterpret_cast<const char*>(file.bytes.data()), static_cast<std::streamsize>(file.bytes.size()));
  // Closing flushes the buffer, so the stream is tested afterwards to catch late write errors as
  // well as a failed open.
  out.close();
  if (out) return RTNORM;
  if (why) *why = "cannot write " + path;
  return RTERROR;
}

int kvedCmdMslide() {
  KvApDocument* doc = kvDocManagerPtr()->curDocument();
  std::string proposal = doc ? std::filesystem::path(doc->docTitle()).replace_extension(".sld").string() : "slide.sld";
  std::string name;
  resbuf dia{};
  const bool dialog = kvedGetVar("FILEDIA", &dia) == RTNORM && dia.restype == RTSHORT && dia.resval.i16 == 1;
  if (dialog) {
    resbuf rb{};
    const int rc = kvedGetFileD("Create Slide File", proposal.c_str(), "sld", 1, &rb);
    if (rc != RTNORM) return rc == RTCAN ? RTCAN : RTERROR;
    name = rb.resval.str ? rb.resval.str : "";
    // The name has been copied, so the string the dialog returned can be released.
    std::free(rb.resval.str);
  } else {
    char text[1024] = {};
    const std::string prompt = "\nEnter name of slide file to create <" + proposal + ">: ";
    const int rc = kvedGetString(1, prompt.c_str(), text, sizeof text);
    if (rc == RTCAN) return RTCAN;
    if (rc != RTNORM && rc != RTNONE) return RTERROR;
    name = *text ? text : proposal;
  }
  // "plan" becomes "plan.sld", while a name that already has an extension keeps it.
  if (std::filesystem::path(name).extension().empty()) name += ".sld";
  std::string why;
  if (kvedWriteSlide(name, &why) != RTNORM) {
    kvutPrintf("\n*Invalid* %s\n", why.c_str());
    return RTERROR;
  }
  return RTNORM;
}
