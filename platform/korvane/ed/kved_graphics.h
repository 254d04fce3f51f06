// The host's graphics: its colour palette, its graphics system (devices on windows, models and
// views that draw entities through their world-draw, korvane/db/kvgi.h) and pictures of
// drawings (PLOT).
//
// A module shows entities in a window of its own this way:
//
//   KvGsManager* gs = kvgsGetGsManager();               // null when the host has none
//   KvGsDevice* device = gs->createKvGsDevice(window);  // the window's client area
//   KvGsModel* model = gs->getGSClassFactory()->createModel();
//   KvGsView* view = gs->getGSClassFactory()->createView();
//   device->add(view);
//   view->setView(position, target, up, width, height);
//   view->add(entity, model);                            // kept by its id when it has one
//   view->update();                                      // draws onto the window
//
// A view fits its field (width x height around the position, seen along target - position with
// "up" up) into its viewport (fractions of the device's area) with one scale, centred, fills the
// viewport with the device's background colour and draws its drawables. Colour 7 is drawn
// black on a light background and white on a dark one.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

#include "korvane/db/kvgi.h"
#include "win/kvwin_dc.h"

extern "C" {
// The RGB value of a colour index of the host's palette as 0x00RRGGBB (1 red, 2 yellow, 3
// green, 4 cyan, 5 blue, 6 magenta, 7 white, 8 and 9 greys, 10 to 249 hues in shades, 250 to
// 255 greys); 0 (black) for an index outside 1..255.
int32_t kvedGetRGB(int colorIndex);
}

class KvGsDevice;
class KvGsView;

// What a view draws inside block references is bounded, each time it is drawn
// (KvGiReferenceImages): a reference whose image lies outside the viewport, or repeats the
// image of the same block drawn at the same place, draws nothing, one smaller than a pixel
// shows as a dot, and after this many entities drawn inside blocks the drawing stops
// (KvGsView::stopped).
constexpr size_t kKvGsMaxNestedDrawables = KvGiReferenceImages::kMaxNestedDrawables;

// A model: the drawables views show from it belong together (the host's views take their
// drawables from models; here a model is the group a drawable was added with).
class KvGsModel {
 public:
  virtual ~KvGsModel() = default;
};

class KvGsView {
 public:
  enum Projection { kParallel = 0, kPerspective = 1 };
  KvGsView() = default;
  virtual ~KvGsView();
  KvGsView(const KvGsView&) = delete;
  KvGsView& operator=(const KvGsView&) = delete;

  // The field: false (nothing changed) for coincident position and target, an up direction
  // along the viewing direction, or a field that is not positive and finite.
  bool setView(const KvGePoint3d& position, const KvGePoint3d& target, const KvGeVector3d& up, double fieldWidth,
               double fieldHeight, Projection projection = kParallel);
  KvGePoint3d position() const { return m_position; }
  KvGePoint3d target() const { return m_target; }
  KvGeVector3d upVector() const { return m_up; }
  double fieldWidth() const { return m_width; }
  double fieldHeight() const { return m_height; }
  // The viewport as fractions of the device's area (lower left, upper right); false for an
  // empty one.
  bool setViewport(const KvGePoint2d& lowerLeft, const KvGePoint2d& upperRight);
  void getViewport(KvGePoint2d& lowerLeft, KvGePoint2d& upperRight) const;
  // Drawables: a database object is kept by its id and opened for each drawing; anything else
  // by its pointer (the caller keeps it alive). false for null or a drawable already there.
  bool add(KvGiDrawable* drawable, KvGsModel* model);
  bool erase(KvGiDrawable* drawable);
  void eraseAll();
  size_t drawableCount() const { return m_items.size(); }
  // Whether the last drawing stopped at the bound of what blocks draw inside blocks
  // (kKvGsMaxNestedDrawables): the drawables after it were not drawn.
  bool stopped() const { return m_stopped; }
  // Draws the view onto its device now (the host draws at once: invalidate marks, update draws).
  void invalidate() { m_valid = false; }
  void update();
  // World to device pixels (16 doubles, row major); the identity before a field and a device.
  void getMatrix(double matrix[16]) const;
  KvGeMatrix3d worldToDevice() const;
  KvGsDevice* device() const { return m_device; }

 private:
  friend class KvGsDevice;
  struct Item {
    KvDbObjectId id;
    KvGiDrawable* drawable = nullptr;
    KvGsModel* model = nullptr;
  };
  KvGePoint3d m_position{0, 0, 1}, m_target{0, 0, 0};
  KvGeVector3d m_up{0, 1, 0};
  double m_width = 1, m_height = 1;
  KvGePoint2d m_lowerLeft{0, 0}, m_upperRight{1, 1};
  std::vector<Item> m_items;
  std::unordered_set<const void*> m_keys;  // the ids' records and the pointers of the items
  KvGsDevice* m_device = nullptr;
  bool m_valid = false;
  bool m_stopped = false;
};

class KvGsDevice {
 public:
  // A device on a window's client area.
  explicit KvGsDevice(HWND window);
  // A device on a device context of the size given (a picture: PLOT).
  KvGsDevice(HDC dc, int width, int height);
  virtual ~KvGsDevice();
  KvGsDevice(const KvGsDevice&) = delete;
  KvGsDevice& operator=(const KvGsDevice&) = delete;

  // The area's size in pixels.
  void onSize(int width, int height);
  int width() const { return m_width; }
  int height() const { return m_height; }
  bool add(KvGsView* view);
  bool erase(KvGsView* view);
  const std::vector<KvGsView*>& views() const { return m_views; }
  void setBackgroundColor(COLORREF color) { m_background = color; }
  COLORREF backgroundColor() const { return m_background; }
  // Draws every view.
  void update();
  HWND window() const { return m_window; }

 private:
  friend class KvGsView;
  void draw(KvGsView* view);
  HWND m_window = nullptr;
  HDC m_dc = nullptr;
  int m_width = 0, m_height = 0;
  COLORREF m_background = RGB(0, 0, 0);
  std::vector<KvGsView*> m_views;
};

class KvGsClassFactory {
 public:
  virtual ~KvGsClassFactory() = default;
  virtual KvGsModel* createModel() { return new KvGsModel; }
  virtual KvGsView* createView() { return new KvGsView; }
  virtual void deleteModel(KvGsModel* model) { delete model; }
  virtual void deleteView(KvGsView* view) { delete view; }
};

class KvGsManager {
 public:
  virtual ~KvGsManager() = default;
  // A device on the window's client area (null for no window); destroyed by its maker.
  virtual KvGsDevice* createKvGsDevice(HWND window);
  virtual void destroyKvGsDevice(KvGsDevice* device) { delete device; }
  virtual KvGsClassFactory* getGSClassFactory() { return &m_factory; }

 private:
  KvGsClassFactory m_factory;
};

// The graphics system's manager, or null when the host runs without one.
KvGsManager* kvgsGetGsManager();
// Tests: false makes kvgsGetGsManager answer null (a host without a graphics system).
void kvgsSetAvailable(bool available);

// A picture of the current drawing's current space (PLOT): its extents, or a window of it, on
// white paper, written as PNG, PDF or SVG by the file's extension.
struct KvEdPlotRequest {
  std::string file;
  bool window = false;             // plot the window between the corners (world), else the extents
  KvGePoint3d corner1, corner2;
  int width = 0, height = 0;       // the picture's size in pixels (points for PDF and SVG) ...
  double scale = 0;                // ... or pixels a drawing unit; neither: 1024 on the longer side
};
struct KvEdPlotResult {
  int width = 0, height = 0;
  size_t entities = 0;  // drawn
};
// RTNORM with the result; RTERROR with why (nothing to plot, a size out of 1..16384, an
// extension that is not .png, .pdf or .svg, a file that cannot be written).
int kvedPlot(const KvEdPlotRequest& request, KvEdPlotResult* result, std::string* why);
