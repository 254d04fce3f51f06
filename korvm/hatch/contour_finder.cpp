// The contour finder class (see contour_finder.h). The engine reads the drawing: for a search
// the finder's neutral entities enter it for the run, and what the engine writes is taken out
// again as neutral entities or as host entities outside any database.
#include "korvm/hatch/contour_finder.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>

#include "korvane/db/kvdb_entities.h"
#include "korvane/ed/input/kved_input.h"
#include "korvm/base/late_bound.h"
#include "korvm/hatch/contour_kernel.h"
#include "korvm/hatch/contour_loops.h"
#include "korvm/mv/mv_korv/mv_korv_services.h"
#include "mavren/mv_db_entity.h"
#include "mavren/mv_std_layer.h"
#include "mavren/mvl_heap.h"

namespace {

constexpr char kNoLayer[] = "NONE";
std::atomic<long> g_engineRuns{0};

MvDbEntity* cloneOf(const MvDbEntity* e) { return e ? static_cast<MvDbEntity*>(e->clone()) : nullptr; }

// Null entries are harmless to delete, which searchContour uses for entities it has already handed
// on.
void deleteAll(MvArray<MvDbEntity*>& entities) {
  for (MvDbEntity* e : entities) delete e;
  entities.clear();
}

// The pieces of a text split at "," (empty pieces kept, as typed).
MvArray<MvString> pieces(const char* text) {
  // "A,,B" gives "A", "" and "B", and an empty text gives one empty piece, so the result has at
  // least one element.
  MvArray<MvString> out;
  std::string s(text);
  size_t from = 0;
  while (true) {
    const size_t comma = s.find(',', from);
    out.append(MvString(s.substr(from, comma == std::string::npos ? std::string::npos : comma - from)));
    if (comma == std::string::npos) return out;
    from = comma + 1;
  }
}

// A selection set of the ids (the null name for none); false when it cannot be made.
bool setOf(const KvArray<KvDbObjectId>& ids, kds_name set) {
  // The caller's name is written only on success, so a set that started as the null name is still
  // null after a failure and freeSet skips it.
  int64_t name[2] = {0, 0};
  if (!MvCast::convert(ids, name)) return false;
  set[0] = name[0], set[1] = name[1];
  return true;
}

void eraseIds(const KvArray<KvDbObjectId>& ids) {
  kds_name set = {0, 0};
  if (!ids.isEmpty() && setOf(ids, set)) mvl_kontur_erase_free(set, 0);
}

void freeSet(kds_name set) {
  if (set[0] || set[1]) kvedSSFree(set);
  set[0] = set[1] = 0;
}

// A host entity of the drawing as a copy outside any database.
KvDbEntity* detachedCopy(const KvDbObjectId& id) {
  // The object is open only while it is cloned. The caller owns the copy, which stays valid after
  // the drawing's entity is erased.
  KvDbObject* object = MvCast::from(id, KvDb::kForRead, false);
  if (!object) return nullptr;
  KvDbEntity* copy = KvDbEntity::cast(object->cloneObject());
  object->close();
  return copy;
}

}  // namespace

long KvNvContourFinder::engineRuns() { return g_engineRuns; }

// The other constructors delegate here with false, so the arrays are set up once and each then
// adds its own inputs or layers.
KvNvContourFinder::KvNvContourFinder(bool useDefaultLayers) {
  m_layers.reserve(8);
  m_entities.reserve(8);
  m_neutral.reserve(8);
  m_kinds.reserve(8);
  if (useDefaultLayers) defaultLayer();
}

KvNvContourFinder::KvNvContourFinder(const KvArray<KvDbObjectId>& ids, bool useDefaultLayers)
    : KvNvContourFinder(false) {
  setEntities(ids);
  if (useDefaultLayers) defaultLayer();
}

KvNvContourFinder::KvNvContourFinder(const char* layers) : KvNvContourFinder(false) { setLayer(layers); }

KvNvContourFinder::KvNvContourFinder(const MvArray<MvString>& layers) : KvNvContourFinder(false) { setLayer(layers); }

KvNvContourFinder::KvNvContourFinder(const KvNvContourFinder& other) : KvNvContourFinder(false) { copyFrom(other); }

KvNvContourFinder& KvNvContourFinder::operator=(const KvNvContourFinder& other) {
  // Assigning a finder to itself has to do nothing, because release would delete the very entities
  // that copyFrom is about to clone.
  if (this != &other) {
    release();
    copyFrom(other);
  }
  return *this;
}

KvNvContourFinder::~KvNvContourFinder() { release(); }

// Only entities and results go; ids, layers and settings stay until copyFrom overwrites them.
void KvNvContourFinder::release() {
  deleteAll(m_entities);
  clearResults();
}

// The entity and result arrays must be empty beforehand, since clones are appended to them.
// Neutral entities are cloned because each finder deletes its own, while host contours are shared
// through their pointers. The state is copied too, so the copy answers from these results without
// a new search.
void KvNvContourFinder::copyFrom(const KvNvContourFinder& other) {
  m_control = other.m_control;
  m_pickEnabled = other.m_pickEnabled;
  m_pick = other.m_pick;
  m_layers = other.m_layers;
  m_gap = other.m_gap;
  for (const MvDbEntity* e : other.m_entities)
    if (MvDbEntity* c = cloneOf(e)) m_entities.append(c);
  m_ids = other.m_ids;
  for (const MvArray<MvDbEntity*>& contour : other.m_neutral) {
    MvArray<MvDbEntity*> copy;
    for (const MvDbEntity* e : contour)
      if (MvDbEntity* c = cloneOf(e)) copy.append(c);
    m_neutral.append(copy);
  }
  m_host = other.m_host;
  m_kinds = other.m_kinds;
  m_state = other.m_state;
}

// m_state is left alone, so whoever calls this must also reset it, or the getters would report an
// empty result as a valid one.
void KvNvContourFinder::clearResults() {
  m_kinds.clear();
  m_host.clear();
  for (MvArray<MvDbEntity*>& contour : m_neutral) deleteAll(contour);
  m_neutral.clear();
}

// ------------------------------------------------------------------ inputs

bool KvNvContourFinder::addEntity(const MvDbEntity& entity, bool copy) {
  invalidate();
  // Without copy the finder takes over the entity itself and later deletes it, so it must come
  // from the heap and have no other owner.
  MvDbEntity* kept = copy ? cloneOf(&entity) : const_cast<MvDbEntity*>(&entity);
  if (!kept) return false;
  m_entities.append(kept);
  return true;
}

bool KvNvContourFinder::addEntity(const MvArray<MvDbEntity*>& entities, bool copy) {
  // The first null or failing entity ends the call, but those before it stay added. Without copy
  // they already belong to the finder, while the remaining ones still belong to the caller.
  invalidate();
  for (MvDbEntity* e : entities)
    if (!e || !addEntity(*e, copy)) return false;
  return true;
}

bool KvNvContourFinder::addEntity(const KvArray<KvDbCurve*>& curves) {
  invalidate();
  for (const KvDbCurve* curve : curves) {
    // The finder keeps a neutral entity made from the curve and not the curve itself, which stays
    // with the caller.
    MvDbEntity* e = curve ? MvCast::from(static_cast<const KvDbEntity*>(curve)) : nullptr;
    if (!e) return false;
    m_entities.append(e);
  }
  return true;
}

bool KvNvContourFinder::addEntity(const KvDbObjectId& id) {
  invalidate();
  if (id.isNull()) return false;
  m_ids.append(id);
  return true;
}

bool KvNvContourFinder::addEntity(const KvArray<KvDbObjectId>& ids) {
  invalidate();
  for (const KvDbObjectId& id : ids)
    if (!addEntity(id)) return false;
  return true;
}

bool KvNvContourFinder::removeEntity(const MvDbEntity& entity) {
  invalidate();
  // The search compares pointers, so an entity added as a copy is not found through its original.
  // On success the entity is deleted and the caller's reference is dead.
  const int at = m_entities.find(const_cast<MvDbEntity*>(&entity));
  if (at < 0) return false;
  delete m_entities[at];
  m_entities.removeAt(at);
  return true;
}

bool KvNvContourFinder::removeEntity(const MvArray<MvDbEntity*>& entities) {
  bool all = true;
  // The removal stands before "&& all" so that it still runs for the remaining entities after one
  // has failed.
  for (const MvDbEntity* e : entities) all = (e && removeEntity(*e)) && all;
  invalidate();
  return all;
}

bool KvNvContourFinder::removeEntity(const KvDbObjectId& id) {
  invalidate();
  int at = -1;
  if (!m_ids.find(id, at)) return false;
  m_ids.removeAt(at);
  return true;
}

bool KvNvContourFinder::removeEntity(const KvArray<KvDbObjectId>& ids) {
  bool all = true;
  for (const KvDbObjectId& id : ids) all = removeEntity(id) && all;
  invalidate();
  return all;
}

void KvNvContourFinder::removeEntities() {
  invalidate();
  deleteAll(m_entities);
  m_ids.removeAll();
}

bool KvNvContourFinder::setEntities(const MvArray<MvDbEntity*>& entities, bool copy) {
  removeEntities();
  return addEntity(entities, copy);
}

bool KvNvContourFinder::setEntities(const KvArray<KvDbObjectId>& ids) {
  removeEntities();
  return addEntity(ids);
}

// ------------------------------------------------------------------ layers

bool KvNvContourFinder::addLayer(const char* layers) {
  invalidate();
  // Null or empty text adds nothing and returns false. After setLayer this leaves no layers at
  // all, and getLayer then gives a null filter.
  if (!layers || !*layers) return false;
  for (const MvString& name : pieces(layers)) m_layers.append(name);
  return true;
}

bool KvNvContourFinder::addLayer(const MvString& layers) { return addLayer(layers.c_str()); }

bool KvNvContourFinder::addLayer(const MvArray<MvString>& layers) {
  invalidate();
  // Names from an array are taken whole, whereas the text form splits them at commas.
  for (const MvString& name : layers) m_layers.append(name);
  return true;
}

bool KvNvContourFinder::setLayer(const char* layers) {
  removeLayers();
  return addLayer(layers);
}

bool KvNvContourFinder::setLayer(const MvString& layers) { return setLayer(layers.c_str()); }

bool KvNvContourFinder::setLayer(const MvArray<MvString>& layers) {
  removeLayers();
  return addLayer(layers);
}

bool KvNvContourFinder::removeLayer(const char* layers) {
  invalidate();
  if (!layers) return false;
  bool all = true;
  // Each piece removes its first match only. An unknown name turns the answer to false but does
  // not stop the others from being removed.
  for (const MvString& name : pieces(layers)) {
    const int at = m_layers.find(name);
    if (at < 0) all = false;
    else m_layers.removeAt(at);
  }
  return all;
}

bool KvNvContourFinder::removeLayer(const MvString& layers) { return removeLayer(layers.c_str()); }

bool KvNvContourFinder::removeLayer(const MvArray<MvString>& layers) {
  bool all = true;
  for (const MvString& name : layers) all = removeLayer(name) && all;
  return all;
}

void KvNvContourFinder::removeLayers() {
  invalidate();
  m_layers.clear();
}

bool KvNvContourFinder::defaultLayer() {
  char* layers = mvl_laycon();
  std::string list = layers && *layers ? std::string(layers) + "," + kNoLayer : std::string(kNoLayer);
  if (layers) mvl_free(layers);
  return setLayer(list.c_str());
}

// The caller owns the returned string and releases it with mvl_free, as searchContour does; no
// layers give null.
char* KvNvContourFinder::getLayer() const {
  if (m_layers.empty()) return nullptr;
  // "NONE" closes the filter exactly once.
  std::string filter;
  // The last name is left to the code below, which adds the closing NONE only if it is not there
  // yet. NONE, A, B becomes "A,B,NONE", and A, NONE becomes "A,NONE".
  for (int i = 0; i + 1 < m_layers.count(); ++i) {
    if (m_layers[i] == MvString(kNoLayer)) continue;
    filter += m_layers[i].str();
    filter += ',';
  }
  const MvString& last = m_layers.back();
  filter += last.str();
  if (!(last == MvString(kNoLayer))) filter += std::string(",") + kNoLayer;
  return mvl_strdup(filter.c_str());
}

// ------------------------------------------------------------------ settings

unsigned KvNvContourFinder::setControl(unsigned flags) {
  invalidate();
  const unsigned previous = m_control;
  m_control = flags;
  return previous;
}

bool KvNvContourFinder::enablePickPoint(bool enable) {
  invalidate();
  const bool previous = m_pickEnabled;
  m_pickEnabled = enable;
  return previous;
}

double KvNvContourFinder::setGap(double gap) {
  invalidate();
  const double previous = m_gap;
  m_gap = gap;
  // A gap of 0 leaves the flag as it stands. setControl replaces the whole word, so calling it
  // after setGap drops this bit unless the new flags contain it.
  if (gap != 0.0) m_control |= MVL_KONTUR_RELATIVE_GAP;
  return previous;
}

MvPoint KvNvContourFinder::setPickPoint(const MvPoint& point) {
  invalidate();
  const MvPoint previous = m_pick;
  m_pick = point;
  m_pick.w = 1.0;
  m_pickEnabled = true;
  return previous;
}

MvPoint KvNvContourFinder::setPickPoint(double x, double y, double z) { return setPickPoint(MvPoint(x, y, z)); }

// ------------------------------------------------------------------ search and results

int16_t KvNvContourFinder::getCountNum() const {
  // -1 means there is no valid search, which differs from a count of 0. In host mode the text
  // frames count as one more contour at the end.
  if (m_state == 1) return static_cast<int16_t>(m_neutral.count());
  if (m_state == 2) return static_cast<int16_t>(m_host.size());
  return -1;
}

bool KvNvContourFinder::hasContour() const { return getCountNum() > 0; }

int16_t KvNvContourFinder::searchContour(bool neutral) {
  const int32_t mode = neutral ? 1 : 2;
  // A valid result of the same mode is reused. Asking for the other mode runs the engine again and
  // replaces the result, as only one kind is held at a time.
  if (m_state == mode) return getCountNum();
  std::unique_ptr<char, void* (*)(void*)> filter(getLayer(), mvl_free);
  double pick[3] = {m_pick.x, m_pick.y, m_pick.z};

  // The engine works on copies: the finder's own inputs stay as they are.
  MvArray<MvDbEntity*> working;
  if (!MvCast::mvEntsAppend(m_entities, working, false)) {
    deleteAll(working);
    return -1;
  }
  KvArray<KvDbObjectId> ids = m_ids;
  KvMeIdSet entered;
  // The copies enter the working database because the engine takes a selection set. From here on
  // there is no early return: a failure only clears ok, so that the clean-up below still runs.
  bool ok = MvCast::convert(working, entered, KvDbObjectId(), kvdbWorkingDatabase());
  deleteAll(working);
  KvArray<KvDbObjectId> enteredIds;
  entered.getAll(enteredIds);
  // The temporary ids are also kept apart in enteredIds, so that only they are erased after the
  // run and the entities the caller named by id stay in the drawing.
  ids.append(enteredIds);

  kds_name input = {0, 0}, boundary = {0, 0}, frames = {0, 0};
  int count = 0;
  MvlKonturItem* items = nullptr;
  if (ok) ok = setOf(ids, input);
  if (ok && kvedSSAdd(nullptr, nullptr, boundary) != RTNORM) ok = false;
  if (ok) {
    ++g_engineRuns;
    ok = mvl_kontur_engine(input, m_pickEnabled ? pick : nullptr, filter.get(), m_control, m_gap, &count, &items,
                           boundary, frames, 0) == 1;
  }
  freeSet(input);
  eraseIds(enteredIds);
  // Both kinds of results go; a run that finds nothing leaves no valid result in either mode,
  // so that the next query searches again.
  clearResults();
  m_state = 0;

  KvArray<KvDbObjectId> written, frameIds;
  if (ok) ok = MvCast::convert(boundary, written) && MvCast::convert(frames, frameIds);
  if (ok && items && count > 0) {
    MvArray<MvDbEntity*> neutrals;
    std::vector<boost::shared_ptr<KvDbEntity>> hosts;
    // Entities are gathered in the order written, because the item starts are positions in that
    // list. One failure ends the loop, since skipping an entity would shift all later positions.
    for (const KvDbObjectId& id : written) {
      if (neutral) {
        MvDbEntity* e = nullptr;
        ok = MvCast::convert(id, e) && e;
        if (ok) neutrals.append(e);
      } else {
        KvDbEntity* e = detachedCopy(id);
        ok = e != nullptr;
        if (ok) hosts.emplace_back(e);
      }
      if (!ok) break;
    }
    const int total = written.length();
    for (int i = 0; ok && i < count; ++i) {
      // A contour runs from its own start to the next one's, the last to the end: starts 0 and 3
      // with five entities written give 0 to 2 and 3 to 4. Clamping keeps the indexes inside the
      // list, and an empty range still adds a contour, so contours and kinds stay parallel.
      const int from = std::max(0, items[i].start);
      const int to = std::min(total, i + 1 < count ? items[i + 1].start : total);
      m_kinds.append(items[i].kind ? kEnclosing : kIsland);
      if (neutral) {
        MvArray<MvDbEntity*> contour;
        for (int k = from; k < to; ++k) {
          MvStdLayer(*neutrals[k], "CON1", "", 0, 0);
          contour.append(neutrals[k]);
          // The contour owns the entity now; the null keeps deleteAll below from deleting it a
          // second time.
          neutrals[k] = nullptr;
        }
        m_neutral.append(contour);
      } else {
        m_host.emplace_back(hosts.begin() + from, hosts.begin() + std::max(from, to));
      }
    }
    deleteAll(neutrals);
    // The state becomes valid only once every contour is complete; after a failure the partly
    // filled arrays are emptied again.
    if (ok) m_state = mode;
    else clearResults();
  }
  // What the engine wrote goes out of the drawing again; the text frames of a host-mode search
  // stay, held open by their own contour (closed, never deleted, when the last pointer goes).
  eraseIds(written);
  // The frames become one last contour without an entry in m_kinds, so getContType answers kNone
  // for its index.
  if (ok && !neutral && m_state == mode && !frameIds.isEmpty()) {
    HostContour contour;
    for (const KvDbObjectId& id : frameIds)
      if (KvDbEntity* e = KvDbEntity::cast(MvCast::from(id, KvDb::kForRead, false)))
        contour.emplace_back(e, [](KvDbEntity* held) { held->close(); });
    m_host.push_back(contour);
  } else {
    eraseIds(frameIds);
  }
  freeSet(boundary);
  freeSet(frames);
  mvl_kontur_items_free(&items, &count);
  return getCountNum();
}

KvNvContourFinder::ContFlag KvNvContourFinder::getContType(unsigned index) {
  // Only a finder without a valid result searches here, in neutral mode; an existing host result
  // is used as it is.
  if (m_state == 0 && searchContour(true) <= 0) return kNone;
  return index < static_cast<unsigned>(m_kinds.count()) ? m_kinds[index] : kNone;
}

KvNvContourFinder::ContFlag KvNvContourFinder::getContour(unsigned index, HostContour& out) {
  out.clear();
  // Host contours exist only after searchContour(false). The search started here is a neutral one
  // and leaves m_host empty, so the answer is then kNone.
  if (m_state == 0) searchContour(true);
  if (index >= m_host.size() || index >= static_cast<unsigned>(m_kinds.count())) return kNone;
  // This copies shared pointers, so the entities outlive a later search or the finder itself.
  out = m_host[index];
  return m_kinds[index];
}

int16_t KvNvContourFinder::getAllContour(MvArray<MvDbEntity*>& out) {
  // Whatever the array held is deleted first, so it must be empty or own its entities.
  deleteAll(out);
  if (m_state == 0 && searchContour(true) <= 0) return 0;
  // Copies of all contours go into one flat list that the caller has to delete. The return value
  // counts contours, not entities.
  for (const MvArray<MvDbEntity*>& contour : m_neutral)
    if (!MvCast::mvEntsAppend(contour, out, false)) break;
  return getCountNum();
}
