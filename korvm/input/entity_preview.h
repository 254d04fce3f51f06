// Entity previews: drawing entities (a symbol, a block, a selection) shown in a dialog's picture
// control. The preview fits the box of its entities into its rectangle as a plan view and lets
// each entity draw itself, through the device-context back end (MvlGiEntityPreview, kind 0,
// dc_world_draw.h) or through the host's graphics system (MvlGsEntityPreview, kind 1); the two
// kinds are in entity_preview_kinds.h, what other subsystems use is here.
//
//   MvlEntityPreview* p = mvl_new_entity_preview_c(0);
//   p->setWindow(control);            // optional: else the window of the first paint's context
//   p->addEntityId(id);               // or addEntity(pointer): the caller keeps it alive
//   control->setPict(p);  control->paint();   // or p->drawIn(dc, rect, colour)
//   delete p;
//
// Entries made from ids are opened for reading (erased ones too) whenever they are needed and
// closed at once; entries made from pointers are used as they are. The box is fitted by the fit
// mode: 0 never refits, 1 only shrinks, 2 only grows, 3 (the default) fits the entities.
// Operations answer 0 for success; a paint answers 2 without a window or a graphics system and 6
// when its world draw cannot be made, and can be tried again.
#pragma once

#include <cstdint>
#include <vector>

#include "korvane/db/kvdb.h"
#include "mavren/mv_pict.h"

// One entity (or block table record) of a preview.
struct MvlPreviewEntry {
  KvDbObjectId id;
  KvDbObject* object = nullptr;
  bool operator==(const MvlPreviewEntry& o) const { return id.isNull() && o.id.isNull() ? object == o.object : id == o.id; }
};

class MvlEntityPreview : public MvBnPict {
 public:
  ~MvlEntityPreview() override = default;
  // The picture control's paint: the item's rectangle less the frame becomes the rectangle, the
  // record's colour the background unless one was set, then drawOn.
  int draw(const MvBnPictDraw& record) override;
  virtual int addEntities(const std::vector<KvDbEntity*>& entities);
  virtual int addEntityIds(const KvDbObjectIdArray& ids);
  virtual int addEntity(KvDbEntity* entity);
  virtual int addEntityId(KvDbObjectId id);
  virtual int removeEntities(const std::vector<KvDbEntity*>& entities);
  virtual int removeEntityIds(const KvDbObjectIdArray& ids);
  virtual int removeEntity(KvDbEntity* entity);
  virtual int removeEntityId(KvDbObjectId id);
  virtual int clear();
  virtual int setFitMode(int mode);
  virtual int refit();
  // The box to show instead of the entities' (ignored, 3, when a minimum exceeds its maximum).
  virtual int setExtents(const KvGePoint3d& minPoint, const KvGePoint3d& maxPoint);
  // The rectangle (window pixels) the preview paints into.
  virtual int setRect(const RECT& rect);
  virtual int setBackground(COLORREF color);
  virtual int drawOn(CDC* dc) = 0;
  virtual int drawIn(CDC* dc, const RECT& rect, COLORREF color);
  // The current model-to-device (or view) matrix, 16 doubles.
  virtual int getViewMatrix(double matrix[16]) = 0;
  virtual int setWindow(HWND window);

  // What a test or a dialog may ask.
  size_t entryCount() const { return m_entries.size(); }
  int fitMode() const { return m_fitMode; }
  // The stored box; false while none is valid.
  bool box(KvGePoint3d& minPoint, KvGePoint3d& maxPoint) const;
  const RECT& rect() const { return m_rect; }

 protected:
  // The drawing target: whether there is one, and how the view and viewport reach it.
  virtual bool hasTarget() const = 0;
  virtual void applyView(const KvGePoint3d& position, const KvGePoint3d& target, const KvGeVector3d& up, double width,
                         double height) = 0;
  virtual void applyViewportTo(const KvGePoint2d& lowerLeft, const KvGePoint2d& upperRight) = 0;
  // Called as entries go; the graphics view forgets them.
  virtual void entryRemoved(const MvlPreviewEntry&) {}
  virtual void entriesCleared() {}
  virtual void entryAdded(const MvlPreviewEntry&) {}
  // Refits from entry k (see the fit modes); the view follows when there is a target.
  void refitFrom(size_t k);
  // The rectangle as fractions of the window's client area, handed to the target.
  void applyViewport();
  // The stored box to the target's view.
  void applyBox();
  int add(std::vector<MvlPreviewEntry> entries);
  int remove(const std::vector<MvlPreviewEntry>& entries);
  // Opens an entry (read, erased ones too) for the length of the call.
  template <class F>
  static void withEntry(const MvlPreviewEntry& e, F f);

  std::vector<MvlPreviewEntry> m_entries;
  HWND m_window = nullptr;
  KvDbExtents m_box;
  RECT m_rect{0, 0, 0, 0};
  COLORREF m_background = RGB(0, 0, 0);
  bool m_backgroundSet = false;
  int m_fitMode = 3;
};

extern "C" {
// A new preview: kind 0 draws through the device context, kind 1 through the host's graphics
// system; null for any other kind. The caller deletes it.
MvlEntityPreview* mvl_new_entity_preview_c(int kind);
}
