// Pictures of drawings: PLOT and kvedPlot draw the current space's entities through their
// world-draw onto a picture device on white paper.
#include "korvane/ed/host_command_plot.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "korvane/db/kvdb.h"
#include "korvane/ed/editor_internal.h"
#include "korvane/ed/kved.h"
#include "korvane/ed/kved_graphics.h"
#include "korvane/ed/sysvar_store.h"

namespace {

// Renders the shown entities of the current space into a picture file. kvedCmdPlot only gathers a
// request from the command line; kvedPlot settles the area, then the pixel size, and draws through
// a device and a view that must be gone before the picture is closed. Failures come back as a text
// in why, which the command prints. An entity counts as shown by its own visibility and by its
// layer, tested in kvedEntityShown.
constexpr int kMaxSide = 16384;
constexpr int kDefaultSide = 1024;

}  // namespace

bool kvedEntityShown(const KvDbEntity* e) {
  if (e->visibility() == KvDb::kInvisible) return false;
  KvDbObjectPointer<KvDbLayerTableRecord> layer(e->layerId(), KvDb::kForRead, true);
  // An entity whose layer cannot be opened counts as shown.
  return !layer || (!layer->isOff() && !layer->isFrozen());
}

bool kvedShownEntities(std::vector<KvDbObjectId>& ids, std::string* why) {
  KvDbDatabase* db = kvdbWorkingDatabase();
  // Without a drawing a null id is opened, which fails like an unreadable space does; db then
  // tells which message fits.
  KvDbObjectPointer<KvDbBlockTableRecord> space(db ? db->currentSpaceId() : KvDbObjectId(), KvDb::kForRead);
  if (!space) {
    if (why) *why = db ? "the current space cannot be read" : "there is no drawing";
    return false;
  }
  for (const KvDbObjectId& id : space->entityIds()) {
    if (!id.isResident() || id.isErased()) continue;
    KvDbObjectPointer<KvDbEntity> e(id, KvDb::kForRead);
    // Ids are added to what the caller's list already holds, in the order of the block.
    if (e && kvedEntityShown(e.get())) ids.push_back(id);
  }
  return true;
}

int kvedPlot(const KvEdPlotRequest& req, KvEdPlotResult* result, std::string* why) {
  auto fail = [&](const std::string& reason) {
    if (why) *why = reason;
    return RTERROR;
  };
  std::vector<KvDbObjectId> ids;
  if (!kvedShownEntities(ids, why)) return RTERROR;
  KvDbDatabase* db = kvdbWorkingDatabase();
  KvDbExtents ext;
  if (req.window) {
    // The corners may come in either order, as the extents sort them out. A window with no width
    // or no height is refused.
    ext.addPoint(req.corner1);
    ext.addPoint(req.corner2);
    if (ext.maxPoint().x - ext.minPoint().x <= 0 || ext.maxPoint().y - ext.minPoint().y <= 0)
      return fail("the window has no area");
  } else if (double low[3], high[3]; kvedDrawingExtents(db, low, high)) {
    ext = KvDbExtents(KvGePoint3d(low), KvGePoint3d(high));
  }
  // When the drawing has no extents, ext keeps its initial state and is caught here as not valid.
  if (!ext.isValid() || ids.empty()) return fail("there is nothing to plot");
  double w = ext.maxPoint().x - ext.minPoint().x, h = ext.maxPoint().y - ext.minPoint().y;
  if (!std::isfinite(w) || !std::isfinite(h)) return fail("the drawing's extents are not finite");
  // A margin of 2% of the larger side on every side (one unit round a single point).
  const double margin = req.window ? 0.0 : (std::max(w, h) > 0 ? std::max(w, h) * 0.02 : 0.5);
  w += 2 * margin;
  h += 2 * margin;
  double width = req.width, height = req.height;
  // A size in pixels wins over a scale, and a scale over the default; a size counts only when both
  // of its sides are above zero.
  if (!(req.width > 0 && req.height > 0)) {
    if (req.scale > 0) {
      width = std::ceil(w * req.scale);
      height = std::ceil(h * req.scale);
    } else {
      // The longer side gets 1024 pixels and the other follows in proportion: 104 x 54 gives 1024
      // x 532. Very thin drawings still get one pixel.
      width = w >= h ? kDefaultSide : std::max(1.0, std::round(kDefaultSide * w / h));
      height = h >= w ? kDefaultSide : std::max(1.0, std::round(kDefaultSide * h / w));
    }
  }
  // The range is tested on the doubles, before the conversion to int, where a value too large
  // would be undefined. Written as a negated condition, it also refuses a NaN.
  if (!(width >= 1 && width <= kMaxSide && height >= 1 && height <= kMaxSide)) {
    char text[160];
    std::snprintf(text, sizeof text, "a picture of %.0f x %.0f pixels is out of 1..%d on a side", width, height,
                  kMaxSide);
    return fail(text);
  }
  const int W = static_cast<int>(width), H = static_cast<int>(height);
  HDC dc = kvwinCreatePictureDC(req.file.c_str(), W, H);
  if (!dc) return fail("cannot write " + req.file + " (a .png, .pdf or .svg file in a folder that exists)");
  {
    KvGsDevice device(dc, W, H);
    KvGsView view;
    device.add(&view);
    const KvGePoint3d center((ext.minPoint().x + ext.maxPoint().x) / 2, (ext.minPoint().y + ext.maxPoint().y) / 2,
                             (ext.minPoint().z + ext.maxPoint().z) / 2);
    // The camera stands one unit above the centre of the area and looks straight down with Y
    // upwards; w and h already include the margin.
    view.setView(center + KvGeVector3d::kZAxis, center, KvGeVector3d::kYAxis, w, h);
    for (const KvDbObjectId& id : ids) {
      KvDbObjectPointer<KvDbEntity> e(id, KvDb::kForRead);
      if (e) view.add(e.get(), nullptr);
    }
    view.update();
    if (view.stopped())
      kvutPrintf("\nThe picture stops after %zu entities drawn inside blocks: the drawing's nested blocks draw more.\n",
                 kKvGsMaxNestedDrawables);
    if (result) result->entities = view.drawableCount();
    device.erase(&view);
  }
  std::string reason;
  // Closing can still fail, so the picture's size is reported only after it succeeded.
  if (!kvwinClosePictureDC(dc, &reason)) return fail("cannot write " + req.file + ": " + reason);
  if (result) {
    result->width = W;
    result->height = H;
  }
  return RTNORM;
}

int kvedCmdPlot() {
  KvEdPlotRequest req;
  char kw[32] = "";
  if (kvedInitGet(0, "Extents Window") != RTNORM) return RTERROR;
  int st = kvedGetKword("\nPlot area [Extents/Window] <Extents>: ", kw, sizeof kw);
  if (st == RTCAN) return RTCAN;
  if (st != RTNORM && st != RTNONE) return RTERROR;
  if (st == RTNORM && std::string(kw) == "Window") {
    double a[3], b[3];
    // A cancel is passed on as such; any other answer that is not a point, Enter included, ends in
    // RTERROR.
    if ((st = kvedGetPoint(nullptr, "\nFirst corner: ", a)) != RTNORM) return st == RTCAN ? RTCAN : RTERROR;
    if ((st = kvedGetCorner(a, "\nOther corner: ", b)) != RTNORM) return st == RTCAN ? RTCAN : RTERROR;
    double wa[3], wb[3];
    // Picked points are in the user coordinate system, while the entities' extents are in world
    // coordinates.
    kvdbUcs2Wcs(a, wa, 0);
    kvdbUcs2Wcs(b, wb, 0);
    req.window = true;
    req.corner1 = KvGePoint3d(wa);
    req.corner2 = KvGePoint3d(wb);
  }
  if (kvedInitGet(0, "Size Scale") != RTNORM) return RTERROR;
  st = kvedGetKword("\nPicture size [Size/Scale] <Size>: ", kw, sizeof kw);
  if (st == RTCAN) return RTCAN;
  if (st != RTNORM && st != RTNONE) return RTERROR;
  if (st == RTNORM && std::string(kw) == "Scale") {
    if (kvedInitGet(2 | 4, nullptr) != RTNORM) return RTERROR;
    st = kvedGetReal("\nPixels per drawing unit: ", &req.scale);
    if (st != RTNORM) return st == RTCAN ? RTCAN : RTERROR;
  } else {
    char text[128] = "";
    for (;;) {
      st = kvedGetString(0, "\nWidth,height in pixels <1024 on the longer side>: ", text, sizeof text);
      if (st == RTCAN) return RTCAN;
      if (st != RTNORM) return RTERROR;
      // Enter leaves width and height unset, and kvedPlot then falls back to its default size.
      if (!*text) break;
      int w = 0, h = 0;
      char rest = 0;
      // The extra %c catches anything after the second number: "800,600" converts two items and is
      // taken, "800,600x" converts three and is asked again.
      if (std::sscanf(text, "%d,%d%c", &w, &h, &rest) == 2 && w > 0 && h > 0) {
        req.width = w;
        req.height = h;
        break;
      }
      kvutPrintf("\nTwo whole numbers above zero, as 800,600.");
    }
  }
  std::string def = "Drawing1.png";
  if (KvApDocument* doc = kvDocManagerPtr()->curDocument(); doc && *doc->docTitle()) {
    def = doc->docTitle();
    // Only the part after the last dot is replaced, so "Plan.v2.dwg" suggests "Plan.v2.png".
    const size_t dot = def.rfind('.');
    def = (dot == std::string::npos ? def : def.substr(0, dot)) + ".png";
  }
  char file[1024] = "";
  st = kvedGetString(1, ("\nPicture file name <" + def + ">: ").c_str(), file, sizeof file);
  if (st == RTCAN) return RTCAN;
  if (st != RTNORM) return RTERROR;
  req.file = *file ? file : def;
  KvEdPlotResult result;
  std::string why;
  if (kvedPlot(req, &result, &why) != RTNORM) {
    kvutPrintf("\nNo picture made: %s.\n", why.c_str());
    return RTERROR;
  }
  kvutPrintf("\nPlotted %zu object%s to %s (%d x %d).\n", result.entities, result.entities == 1 ? "" : "s",
             req.file.c_str(), result.width, result.height);
  return RTNORM;
}
