// Entity previews: the entry list, fitting, the paint record, and the two ways of painting.
#include "korvm/input/entity_preview_kinds.h"

#include <new>

#include "win/kvwin_window.h"

namespace {

bool sameBox(const KvDbExtents& a, const KvDbExtents& b) {
  // Two invalid boxes count as equal, so refitting a list without extents changes nothing. The
  // coordinates are compared exactly, with no tolerance.
  if (a.isValid() != b.isValid()) return false;
  if (!a.isValid()) return true;
  for (int i = 0; i < 3; ++i)
    if (a.minPoint()[i] != b.minPoint()[i] || a.maxPoint()[i] != b.maxPoint()[i]) return false;
  return true;
}

// The box an object contributes: an entity its extents, a block table record those of its
// entities; anything else nothing.
void addExtentsOf(const KvDbObject* obj, KvDbExtents& box) {
  KvDbExtents ext;
  if (const KvDbEntity* e = KvDbEntity::cast(obj)) {
    // An entity whose extents can't be determined is passed over, and the box keeps what the
    // others gave it.
    if (e->getGeomExtents(ext) == Kv::eOk) box.addExt(ext);
  } else if (const KvDbBlockTableRecord* b = KvDbBlockTableRecord::cast(obj)) {
    if (b->getGeomExtents(ext) == Kv::eOk) box.addExt(ext);
  }
}

}  // namespace

template <class F>
void MvlEntityPreview::withEntry(const MvlPreviewEntry& e, F f) {
  // An id takes precedence; the plain pointer is used only when the id is null.
  if (e.id.isNull()) {
    if (e.object) f(e.object);
    return;
  }
  // The object stays open only while f runs, so f must not keep the pointer. If it can't be
  // opened, f isn't called and the entry is silently skipped.
  KvDbObjectPointer<KvDbObject> obj(e.id, KvDb::kForRead, true);
  if (obj) f(obj.get());
}

// ---------------------------------------------------------------- entries

int MvlEntityPreview::add(std::vector<MvlPreviewEntry> entries) {
  const size_t first = m_entries.size();
  for (MvlPreviewEntry& e : entries) {
    // Entries with neither id nor object are dropped here, which is why addEntities can pass null
    // pointers on. The return value is 0 all the same.
    if (e.id.isNull() && !e.object) continue;
    m_entries.push_back(e);
    entryAdded(e);
  }
  // The index of the first new entry goes along, so that fit mode 3 measures only what was added.
  if (m_entries.size() > first) refitFrom(first);
  return 0;
}

int MvlEntityPreview::remove(const std::vector<MvlPreviewEntry>& entries) {
  bool removed = false;
  for (const MvlPreviewEntry& e : entries) {
    // The first equal entry only.
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it)
      if (*it == e) {
        // The hook runs while the entry is still in the list, since it points into it. An object
        // added twice needs two removals, as each request takes out one entry.
        entryRemoved(*it);
        m_entries.erase(it);
        removed = true;
        break;
      }
  }
  // A box can't be reduced by one entry alone, so all the remaining ones are measured again. If
  // none are left, refitFrom skips the measuring and the old box stays.
  if (removed) refitFrom(0);
  return 0;
}

int MvlEntityPreview::addEntities(const std::vector<KvDbEntity*>& entities) {
  std::vector<MvlPreviewEntry> e;
  for (KvDbEntity* p : entities) e.push_back(MvlPreviewEntry{KvDbObjectId(), p});
  return add(std::move(e));
}
int MvlEntityPreview::addEntityIds(const KvDbObjectIdArray& ids) {
  std::vector<MvlPreviewEntry> e;
  for (const KvDbObjectId& id : ids) e.push_back(MvlPreviewEntry{id, nullptr});
  return add(std::move(e));
}
int MvlEntityPreview::addEntity(KvDbEntity* entity) { return addEntities({entity}); }
int MvlEntityPreview::addEntityId(KvDbObjectId id) { return add({MvlPreviewEntry{id, nullptr}}); }

int MvlEntityPreview::removeEntities(const std::vector<KvDbEntity*>& entities) {
  std::vector<MvlPreviewEntry> e;
  for (KvDbEntity* p : entities)
    if (p) e.push_back(MvlPreviewEntry{KvDbObjectId(), p});
  return remove(e);
}
int MvlEntityPreview::removeEntityIds(const KvDbObjectIdArray& ids) {
  std::vector<MvlPreviewEntry> e;
  for (const KvDbObjectId& id : ids) e.push_back(MvlPreviewEntry{id, nullptr});
  return remove(e);
}
int MvlEntityPreview::removeEntity(KvDbEntity* entity) { return removeEntities({entity}); }
int MvlEntityPreview::removeEntityId(KvDbObjectId id) { return remove({MvlPreviewEntry{id, nullptr}}); }

int MvlEntityPreview::clear() {
  // The box isn't reset, so the view stays where it was until a later fit or setExtents.
  m_entries.clear();
  entriesCleared();
  return 0;
}

// ---------------------------------------------------------------- fitting

int MvlEntityPreview::setFitMode(int mode) {
  // An unknown mode returns 3 and the old one stays in force. A valid one doesn't change the box
  // by itself; it counts from the next fit on.
  if (mode < 0 || mode > 3) return 3;
  m_fitMode = mode;
  return 0;
}

int MvlEntityPreview::refit() {
  refitFrom(0);
  return 0;
}

bool MvlEntityPreview::box(KvGePoint3d& minPoint, KvGePoint3d& maxPoint) const {
  // Without a valid box the two output points are left unwritten.
  if (!m_box.isValid()) return false;
  minPoint = m_box.minPoint();
  maxPoint = m_box.maxPoint();
  return true;
}

void MvlEntityPreview::refitFrom(size_t k) {
  // Mode 0 never measures the entries. The same path serves callers that pass k equal to the
  // number of entries: they only want the present box applied to the view.
  if (m_fitMode != 0 && k < m_entries.size()) {
    // Shrinking and growing compare with the box of all the entries: the box of the entries
    // just added would pull a shrinking box inside out.
    const size_t from = m_fitMode == 3 ? k : 0;
    KvDbExtents fresh;
    for (size_t i = from; i < m_entries.size(); ++i)
      withEntry(m_entries[i], [&](KvDbObject* o) { addExtentsOf(o, fresh); });
    // An unchanged box needs no new view. In mode 3 fresh may cover only the new entries, but if
    // it equals the box, joining the two would change nothing either.
    if (sameBox(fresh, m_box)) return;
    if (!m_box.isValid()) {
      // The first valid box is taken as it is in modes 1 to 3, since there is nothing yet to
      // shrink, grow or join.
      m_box = fresh;
    } else if (m_fitMode == 3) {
      // A fit over all entries replaces the box, so it can also become smaller; a fit over added
      // ones only joins them to it.
      if (k == 0) m_box = fresh;
      else m_box.addExt(fresh);
    } else {
      // 1 only shrinks the stored box towards the new one, 2 only grows it.
      if (!fresh.isValid()) return;
      // Each side is decided on its own. With a stored range of 0 to 10 and a fresh one of 2 to
      // 12, mode 1 gives 2 to 10 and mode 2 gives 0 to 12.
      KvGePoint3d mn = m_box.minPoint(), mx = m_box.maxPoint();
      bool changed = false;
      for (int i = 0; i < 3; ++i) {
        const double nmn = fresh.minPoint()[i], nmx = fresh.maxPoint()[i];
        const bool lowerMax = m_fitMode == 1 ? mx[i] > nmx : mx[i] < nmx;
        const bool raiseMin = m_fitMode == 1 ? mn[i] < nmn : mn[i] > nmn;
        if (lowerMax) mx[i] = nmx, changed = true;
        if (raiseMin) mn[i] = nmn, changed = true;
      }
      if (!changed) return;
      m_box = KvDbExtents(mn, mx);
    }
  }
  applyBox();
}

void MvlEntityPreview::applyBox() {
  // Before the first paint there is no target to set a view on. The box is kept, and drawOn
  // applies it through refitFrom once the target exists.
  if (!hasTarget() || !m_box.isValid()) return;
  const KvGePoint3d& mn = m_box.minPoint();
  const KvGePoint3d& mx = m_box.maxPoint();
  const KvGePoint3d centre((mn.x + mx.x) / 2, (mn.y + mx.y) / 2, (mn.z + mx.z) / 2);
  // The view looks from the centre of the box straight down the Z axis with Y upwards. Its field
  // is the box's size in X and Y; the depth affects only the centre.
  applyView(centre, centre - KvGeVector3d::kZAxis, KvGeVector3d::kYAxis, std::fabs(mx.x - mn.x), std::fabs(mx.y - mn.y));
}

int MvlEntityPreview::setExtents(const KvGePoint3d& minPoint, const KvGePoint3d& maxPoint) {
  // Equal coordinates are allowed, so a flat box passes. A reversed one returns 3 and leaves the
  // old box alone.
  if (minPoint.x > maxPoint.x || minPoint.y > maxPoint.y || minPoint.z > maxPoint.z) return 3;
  // This box replaces the stored one in every fit mode, and later fits in modes 1 and 2 start from
  // it.
  m_box = KvDbExtents(minPoint, maxPoint);
  applyBox();
  return 0;
}

// ---------------------------------------------------------------- rectangle, viewport, paint

void MvlEntityPreview::applyViewport() {
  RECT client{0, 0, 0, 0};
  if (!m_window || !hasTarget()) return;
  m_window->GetClientRect(&client);
  const double W = client.right - client.left, H = client.bottom - client.top;
  // A window without area would cause a division by zero below.
  if (W <= 0 || H <= 0) return;
  // The viewport is given in fractions of the client area with y upwards, while window pixels
  // count downwards, so top and bottom change places. In a client area of 200 by 100, the
  // rectangle from (20,10) to (120,60) becomes (0.1, 0.4) to (0.6, 0.9).
  applyViewportTo(KvGePoint2d(m_rect.left / W, (H - m_rect.bottom) / H),
                  KvGePoint2d(m_rect.right / W, (H - m_rect.top) / H));
}

int MvlEntityPreview::setRect(const RECT& rect) {
  const bool changed = rect.left != m_rect.left || rect.top != m_rect.top || rect.right != m_rect.right ||
                       rect.bottom != m_rect.bottom;
  m_rect = rect;
  // Without a target this does nothing; drawOn sets the viewport itself when it makes one.
  if (changed) applyViewport();
  return 0;
}

int MvlEntityPreview::setBackground(COLORREF color) {
  m_background = color;
  // From here on draw() no longer takes its colour from the control's record.
  m_backgroundSet = true;
  return 0;
}

int MvlEntityPreview::setWindow(HWND window) {
  // Call this before the first paint: drawOn makes its target once, for the window stored then,
  // and falls back to the window of the device context if there is none.
  m_window = window;
  return 0;
}

int MvlEntityPreview::drawIn(CDC* dc, const RECT& rect, COLORREF color) {
  setRect(rect);
  setBackground(color);
  return drawOn(dc);
}

int MvlEntityPreview::draw(const MvBnPictDraw& record) {
  // Inside the control's frame: 2 pixels, 3 for the default button; a pressed control that is
  // not checked shows its picture one pixel right and down.
  const int frame = (record.itemState & MV_PICT_DEFAULT) ? 3 : 2;
  RECT r{record.rcItem.left + frame, record.rcItem.top + frame, record.rcItem.right - frame,
         record.rcItem.bottom - frame};
  // All four sides move together, so the picture keeps its size. A default control of 40 by 30
  // gives (3,3) to (37,27), and pressed (4,4) to (38,28).
  if ((record.itemState & MV_PICT_SELECTED) && !(record.itemState & MV_PICT_CHECKED)) {
    ++r.left;
    ++r.top;
    ++r.right;
    ++r.bottom;
  }
  setRect(r);
  // The control's colour only fills in when none was set. As this sets the flag too, the colour of
  // the first record stays until setBackground is called.
  if (!m_backgroundSet) setBackground(record.background);
  return drawOn(record.dc);
}

// ---------------------------------------------------------------- through the device context

MvlGiEntityPreview::~MvlGiEntityPreview() { delete m_worldDraw; }

void MvlGiEntityPreview::applyView(const KvGePoint3d& position, const KvGePoint3d& target, const KvGeVector3d& up,
                                   double width, double height) {
  // No test for null here: applyBox asks hasTarget() before it calls this.
  m_worldDraw->setView(position, target, up, width, height);
}

void MvlGiEntityPreview::applyViewportTo(const KvGePoint2d& lowerLeft, const KvGePoint2d& upperRight) {
  m_worldDraw->setViewport(lowerLeft, upperRight);
}

int MvlGiEntityPreview::drawOn(CDC* dc) {
  if (!dc) return 2;
  // The target is made on the first paint and kept. A missing context or window returns 2, lack of
  // memory 6, and a later paint tries again.
  if (!m_worldDraw) {
    HWND window = m_window ? m_window : dc->GetWindow();
    if (!window) return 2;
    m_window = window;
    m_worldDraw = new (std::nothrow) MvlDCWorldDraw(window);
    if (!m_worldDraw) return 6;
    // A valid box stays as it is; else it is fitted now.
    refitFrom(m_box.isValid() ? m_entries.size() : 0);
    if (m_rect.right > m_rect.left && m_rect.bottom > m_rect.top) applyViewport();
  }
  // The background goes in before the entities, which would otherwise be painted over.
  if (m_backgroundSet) dc->FillSolidRect(&m_rect, m_background);
  if (!m_worldDraw->dcGeometry()) return 0;  // nothing to fit yet
  // The context is lent only for this loop and taken back after it, because it belongs to the
  // caller and may not outlive the paint.
  m_worldDraw->setDC(dc);
  for (const MvlPreviewEntry& e : m_entries) withEntry(e, [&](KvDbObject* o) { m_worldDraw->geometry().draw(o); });
  m_worldDraw->setDC(nullptr);
  return 0;
}

int MvlGiEntityPreview::getViewMatrix(double matrix[16]) {
  // Until the first paint has made the target there is no matrix, and the result is 2.
  return m_worldDraw && m_worldDraw->getMatrix(matrix) ? 0 : 2;
}

// ---------------------------------------------------------------- through the graphics system

MvlGsEntityPreview::~MvlGsEntityPreview() { release(); }

void MvlGsEntityPreview::release() {
  // In the reverse order of making.
  if (m_view && m_device) m_device->erase(m_view);
  if (m_factory && m_view) m_factory->deleteView(m_view);
  if (m_factory && m_model) m_factory->deleteModel(m_model);
  if (m_manager && m_device) m_manager->destroyKvGsDevice(m_device);
  // With the pointers null a second call does nothing, and the next drawOn builds the chain
  // afresh.
  m_view = nullptr;
  m_model = nullptr;
  m_device = nullptr;
  m_factory = nullptr;
  m_manager = nullptr;
}

void MvlGsEntityPreview::applyView(const KvGePoint3d& position, const KvGePoint3d& target, const KvGeVector3d& up,
                                   double width, double height) {
  m_view->setView(position, target, up, width, height);
}

void MvlGsEntityPreview::applyViewportTo(const KvGePoint2d& lowerLeft, const KvGePoint2d& upperRight) {
  m_view->setViewport(lowerLeft, upperRight);
}

void MvlGsEntityPreview::entryRemoved(const MvlPreviewEntry& e) {
  // The object has to leave the view as well, or it would go on showing after its entry is gone.
  if (m_view) withEntry(e, [&](KvDbObject* o) { m_view->erase(o); });
}

void MvlGsEntityPreview::entriesCleared() {
  if (m_view) m_view->eraseAll();
}

// An entity added after the first paint joins the view as well, so that it shows.
void MvlGsEntityPreview::entryAdded(const MvlPreviewEntry& e) {
  // Before the first paint there is no view and nothing happens here; drawOn then adds all the
  // entries listed so far, so none joins twice.
  if (m_view) withEntry(e, [&](KvDbObject* o) { m_view->add(o, m_model); });
}

int MvlGsEntityPreview::setBackground(COLORREF color) {
  MvlEntityPreview::setBackground(color);
  // If the device doesn't exist yet, the stored colour reaches it when drawOn makes it.
  if (m_device) m_device->setBackgroundColor(color);
  return 0;
}

int MvlGsEntityPreview::drawOn(CDC* dc) {
  // The context serves only to find the window when none is set; the painting itself goes through
  // the device.
  if (!dc) return 2;
  if (!m_view) {
    HWND window = m_window ? m_window : dc->GetWindow();
    if (!window) return 2;
    m_manager = kvgsGetGsManager();
    if (!m_manager) return 2;
    m_factory = m_manager->getGSClassFactory();
    // Each object is made only if the one before it exists, so testing m_view at the end covers a
    // failure at any point of the chain.
    m_device = m_factory ? m_manager->createKvGsDevice(window) : nullptr;
    m_model = m_device ? m_factory->createModel() : nullptr;
    m_view = m_model ? m_factory->createView() : nullptr;
    if (!m_view) {
      release();
      return 2;
    }
    m_window = window;
    RECT client{0, 0, 0, 0};
    window->GetClientRect(&client);
    m_device->onSize(client.right - client.left, client.bottom - client.top);
    if (!m_device->add(m_view)) {
      // The view exists but isn't joined to the device. Releasing everything keeps m_view from
      // looking ready at the next paint.
      release();
      return 2;
    }
    refitFrom(m_box.isValid() ? m_entries.size() : 0);
    // Entries added before the first paint join the view here, those added later through
    // entryAdded.
    for (const MvlPreviewEntry& e : m_entries) withEntry(e, [&](KvDbObject* o) { m_view->add(o, m_model); });
    applyViewport();
    if (m_backgroundSet) m_device->setBackgroundColor(m_background);
  }
  // Marking the whole view as outdated makes update() paint it even when no entity has changed
  // since the last time.
  m_view->invalidate();
  m_view->update();
  return 0;
}

int MvlGsEntityPreview::getViewMatrix(double matrix[16]) {
  if (!m_view || !matrix) return 2;
  m_view->getMatrix(matrix);
  return 0;
}

// ---------------------------------------------------------------- making one

MvlEntityPreview* mvl_new_entity_preview_c(int kind) {
  // Kind 0 paints through the device context, kind 1 through the graphics system. The caller owns
  // the result and must expect null, for an unknown kind as well as for lack of memory.
  switch (kind) {
    case 0: return new (std::nothrow) MvlGiEntityPreview;
    case 1: return new (std::nothrow) MvlGsEntityPreview;
    default: return nullptr;
  }
}
