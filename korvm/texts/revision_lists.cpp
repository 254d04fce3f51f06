// Revision lists in the drawing (see revision_lists.h): finding a list's rows by frame, creating,
// appending, loading, rebuilding, erasing and moving the list, the referenced drawings' dates,
// the rows as data sets, and the row and space iterators.
#include "korvm/texts/revision_lists.h"

#include <fnmatch.h>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <ctime>
#include <string>

#include "korvane/db/kvdb.h"
#include "korvane/db/kvdb_blocks.h"
#include "korvane/db/kvdb_database.h"
#include "korvane/db/kvdb_entity.h"
#include "korvane/db/kvdb_referenced.h"
#include "korvane/db/kvdb_tables.h"
#include "korvane/ed/input/kved_input.h"
#include "korvane/ed/kved_sysvars.h"
#include "korvane/rx/kvrx.h"
#include "korvm/base/entity_access.h"
#include "korvm/base/late_bound.h"
#include "korvm/base/rb_list.h"
#include "korvm/base/resource_text.h"
#include "korvm/base/string_utils.h"
#include "korvm/base/text_measure.h"
#include "korvm/base/xdata.h"
#include "korvm/blocks/attributes.h"
#include "korvm/blocks/block_files.h"
#include "korvm/input/drag_functions.h"
#include "korvm/input/prompts.h"
#include "korvm/input/selection_sets.h"
#include "korvm/objects/obj_collect.h"
#include "korvm/objects/obj_functions.h"
#include "korvm/objects/symbol_scale.h"
#include "korvm/pdm/kvnv_pdm.h"
#include "korvm/pdm/pdm_error.h"
#include "korvm/pdm/pdm_hooks.h"
#include "kvme/kvnv_title_service.h"
#include "mavren/mvl_heap.h"
#include "siblings/knvutil15/knvutil15.h"

namespace {

// The owner and the row type together pick out the row objects. rowObjects searches with this pair
// and rowObjectAfter writes it, so changing either would hide the lists already in drawings.
constexpr char kOwner[] = "MVL";
constexpr char kRowType[] = "REV";
constexpr char kFrameType[] = "SDF";
constexpr uint32_t kDragPrompt = 21045;
// Kept apart from the failure code 0: appendItem and reload take it as an empty list and carry on,
// while 0 stops them.
constexpr int kNoRows = -3;
constexpr int kCancelled = RTCAN;

// A name is two numbers and is null when both are 0. Functions here zero a name first and test it
// with this afterwards.
bool isNull(const kds_name n) { return !n[0] && !n[1]; }
void copyName(kds_name to, const kds_name from) {
  to[0] = from[0];
  to[1] = from[1];
}
bool nameOf(KvDbObjectId id, kds_name out) { return !id.isNull() && kvdbGetKdsName(out, id) == Kv::eOk; }
bool idOf(const kds_name name, KvDbObjectId& id) { return !isNull(name) && kvdbGetObjectId(id, name) == Kv::eOk; }

// A recorded selection set, freed unless kept.
struct Selection {
  kds_name ss = {0, 0};
  ~Selection() {
    if (!isNull(ss)) mvl_ssfree(ss);
  }
  // A null set or a failed query counts as 0, so loops over the set simply do not run, and
  // at(length() - 1) asks for index -1.
  int32_t length() const {
    int32_t n = 0;
    return isNull(ss) || kvedSSLength(ss, &n) != RTNORM ? 0 : n;
  }
  bool at(int32_t i, kds_name out) const { return kvedSSName(ss, i, out) == RTNORM; }
  // Hands the set over to the caller. Zeroing the own name stops the destructor from freeing a set
  // that now belongs to somebody else.
  void keep(kds_name out) {
    copyName(out, ss);
    ss[0] = ss[1] = 0;
  }
};

// The frame highlighted while rows are inserted.
struct Highlight {
  kds_name frame = {0, 0};
  explicit Highlight(const kds_name f) {
    copyName(frame, f);
    if (!isNull(frame)) kvedRedraw(frame, 3);
  }
  ~Highlight() {
    if (!isNull(frame)) kvedRedraw(frame, 4);
  }
};

// The drawing's row objects: 1 (list may be empty), 0 when the object model fails.
int rowObjects(KvRbChain& list) {
  KvRbChain sort(kvutBuildList(RTSTR, kRowType, 0));
  if (!sort) return 0;
  MvlObjSsgetxReq request;
  request.owner = kOwner;
  request.sort = sort.get();
  request.group = 9;
  if (mvl_objssgetx(&request) != 1) return 0;
  list.reset(request.list);
  return 1;
}

// One member of a row object: a block reference of a row or header block, with its extents in
// the user system.
struct Member {
  kds_name name;
  KvDbObjectId id;
  uint64_t handle;
  bool header;
  double min[3], max[3];
  double worldMin[3], worldMax[3];
};

// Every member of every row object, objects and members from the last to the first. 1, -3 no
// row object, 0 when a member is no block reference or cannot be read.
int rowMembers(std::vector<Member>& out) {
  KvRbChain objects;
  if (!rowObjects(objects)) return 0;
  if (!objects) return kNoRows;
  std::vector<const resbuf*> objectList;
  for (const resbuf* o = objects.get(); o; o = o->next)
    if (o->restype == RTENAME) objectList.push_back(o);
  for (auto o = objectList.rbegin(); o != objectList.rend(); ++o) {
    KvRbChain members;
    if (!kvnv_rev_object_members((*o)->resval.name, members)) return 0;
    std::vector<const resbuf*> memberList;
    for (const resbuf* m = members.get(); m; m = m->next) memberList.push_back(m);
    for (auto m = memberList.rbegin(); m != memberList.rend(); ++m) {
      Member member{};
      if ((*m)->restype != RTENAME || !idOf((*m)->resval.name, member.id)) return 0;
      copyName(member.name, (*m)->resval.name);
      KvDbObjectPointer<KvDbBlockReference> ref(member.id, KvDb::kForRead);
      if (!ref) return 0;
      // The block's name as the reference names it: a reference whose block is missing has no
      // extents and fails below.
      const char* name = ref->blockName();
      if (!name || !*name) return 0;
      // The last character of the block name tells header from row: "AB0" is a header, "AB1" a
      // row. load relies on the same one-character suffix when it derives the row block name.
      member.header = name[std::strlen(name) - 1] == '0';
      KvDbExtents ext;
      if (ref->getGeomExtents(ext) != Kv::eOk) return 0;
      // The handle is the sort key in collect, where it puts the rows in a fixed order.
      member.handle = member.id.handle().value();
      const double lo[3] = {ext.minPoint().x, ext.minPoint().y, ext.minPoint().z};
      const double hi[3] = {ext.maxPoint().x, ext.maxPoint().y, ext.maxPoint().z};
      if (!mvl_wcs2ucs(member.min, lo) || !mvl_wcs2ucs(member.max, hi)) return 0;
      std::copy(lo, lo + 3, member.worldMin);
      std::copy(hi, hi + 3, member.worldMax);
      out.push_back(member);
    }
  }
  return 1;
}

// The world extents (x and y) of a frame, widened by a little for the round trip through the user
// system; false when the frame has none.
bool frameBounds(const kds_name frame, double lo[2], double hi[2]) {
  KvDbObjectId id;
  if (!idOf(frame, id)) return false;
  KvDbObjectPointer<KvDbEntity> entity(id, KvDb::kForRead);
  KvDbExtents ext;
  if (!entity || entity->getGeomExtents(ext) != Kv::eOk || !ext.isValid()) return false;
  const double min[2] = {ext.minPoint().x, ext.minPoint().y}, max[2] = {ext.maxPoint().x, ext.maxPoint().y};
  for (int i = 0; i < 2; ++i) {
    // The slack grows with the coordinates. For an extent from 0 to 420 it is 1e-9 * 421, about
    // 4.2e-7, so a member lying exactly on the frame line is not dropped by rounding.
    const double slack = 1e-9 * (1.0 + std::fabs(min[i]) + std::fabs(max[i]));
    lo[i] = min[i] - slack;
    hi[i] = max[i] + slack;
  }
  return true;
}

// Whether both world corners of the member lie within the bounds.
bool within(const Member& m, const double lo[2], const double hi[2]) {
  for (int i = 0; i < 2; ++i)
    if (m.worldMin[i] < lo[i] || m.worldMin[i] > hi[i] || m.worldMax[i] < lo[i] || m.worldMax[i] > hi[i]) return false;
  return true;
}

// Whether a member belongs to the list of the frame (null: the list outside the frames).
bool belongs(const Member& m, const kds_name frame) {
  kds_name low, high;
  kvnv_rev_frame_at(m.min, low);
  kvnv_rev_frame_at(m.max, high);
  if (!isNull(frame)) return mvl_same_name(low, frame) && mvl_same_name(high, frame);
  return isNull(low) || isNull(high) || !mvl_same_name(low, high);
}

// The rows of the list of the title (null: outside the frames); see collectRows.
int collect(KvDbObjectId title, kds_name ss, bool withHeader, std::vector<KvDbObjectId>* headers) {
  // Cleared before the first return, so a caller may free or test the set whatever the result is.
  ss[0] = ss[1] = 0;
  kds_name frame = {0, 0};
  // A title whose frame cannot be found gives "no rows" and not the rows outside the frames; a
  // null title asks for those.
  if (!title.isNull() && !kvnv_rev_title_frame(title, frame)) return kNoRows;
  std::vector<Member> members;
  const int found = rowMembers(members);
  if (found != 1) return found;
  // A frame is found by its extents holding the point: a member outside the frame's extents
  // cannot belong to its list, and is passed over without asking for the frames at its corners.
  double lo[2] = {0, 0}, hi[2] = {0, 0};
  const bool bounded = !isNull(frame) && frameBounds(frame, lo, hi);
  std::vector<const Member*> collected;
  for (const Member& m : members) {
    if (bounded && !within(m, lo, hi)) continue;
    if (!belongs(m, frame)) continue;
    // Headers are reported even when they are kept out of the set. A list with a header and no
    // rows therefore returns kNoRows with `headers` filled, which load uses to find its object.
    if (m.header && headers) headers->push_back(m.id);
    if (m.header && !withHeader) continue;
    collected.push_back(&m);
  }
  if (collected.empty()) return kNoRows;
  // Sorted by handle, so the last element of the set is the row with the highest handle.
  // appendItem takes it as its anchor and getStoredDates reads the dates from it.
  std::sort(collected.begin(), collected.end(), [](const Member* a, const Member* b) { return a->handle < b->handle; });
  Selection out;
  if (mvl_ssadd(out.ss, nullptr, 1) != 1) return 0;
  // Every member is a block reference: added to the set as it stands.
  for (const Member* m : collected)
    if (kvedSSAdd(m->name, out.ss, out.ss) != RTNORM) return 0;
  // Past this point the set belongs to the caller; the failure returns above leave it to the
  // destructor.
  out.keep(ss);
  return 1;
}

// The frame of the list: none for a list outside the frames. False when the title's is missing.
bool listFrame(const KvNvRevListImp& list, kds_name frame) {
  // Zeroed first: without a title the function succeeds with a null frame, which the callers pass
  // on as "outside the frames".
  frame[0] = frame[1] = 0;
  return !list.hasTitle() || kvnv_rev_title_frame(list.titleId(), frame);
}

// A calendar-date text of a file's date and time; false when the file cannot be read.
bool fileDate(const std::string& path, std::string& out) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return false;
  // Local time, in the form day.month.year and hour:minute, which mvl_dachg turns into the
  // calendar-date text.
  std::tm local{};
  localtime_r(&st.st_mtime, &local);
  char date[16], time[8], text[16];
  std::strftime(date, sizeof date, "%d.%m.%Y", &local);
  std::strftime(time, sizeof time, "%H:%M", &local);
  if (!mvl_dachg(date, time, text)) return false;
  out = text;
  return true;
}

}  // namespace

KvNvRevGroups kvnv_rev_reference_dates(KvDbObjectId spaceId, const kds_name frame) {
  KvNvRevGroups groups;
  // The first call starts the walk over the block table and the later ones continue it. Blocks
  // with a non-empty path are the referenced drawings; the rest are skipped.
  for (KvRbChain record(kvdbTblNext("BLOCK", 1)); record; record.reset(kvdbTblNext("BLOCK", 0))) {
    const resbuf* name = mvl_entassoc(2, record.get());
    const resbuf* path = mvl_entassoc(1, record.get());
    if (!name || !name->resval.str || !path || !path->resval.str || !*path->resval.str) continue;
    KvRbChain filter(kvutBuildList(RTDXF0, "INSERT", 2, name->resval.str, RTNONE));
    Selection inserts;
    if (!filter || kvedSSGet("_X", nullptr, nullptr, filter.get(), inserts.ss) != RTNORM) continue;
    bool placed = false;
    // One insertion in the right space and frame is enough, so the loop ends at the first hit and
    // a drawing inserted several times gives one pair.
    for (int32_t i = 0, n = inserts.length(); i < n && !placed; ++i) {
      kds_name at;
      KvDbObjectId id;
      if (!inserts.at(i, at) || !idOf(at, id)) continue;
      KvDbObjectPointer<KvDbBlockReference> ref(id, KvDb::kForRead);
      if (!ref || ref->blockId() != spaceId) continue;
      const KvGePoint3d p = ref->position();
      const double world[3] = {p.x, p.y, p.z};
      // The position is a world point, whereas the frame lookup expects the user system.
      double ucs[3];
      kds_name there;
      if (!mvl_wcs2ucs(ucs, world)) continue;
      kvnv_rev_frame_at(ucs, there);
      placed = mvl_same_name(there, frame);
    }
    if (!placed) continue;
    // The comparison ignores case: "plan.dxf" stays as it is and "plan" becomes "plan.dwg".
    std::string file = path->resval.str;
    // A name without the drawing's extension is completed; the host's drawings may be DXF files.
    if (fnmatch("*.DWG", file.c_str(), FNM_CASEFOLD) != 0 && fnmatch("*.DXF", file.c_str(), FNM_CASEFOLD) != 0)
      file += ".dwg";
    std::string date;
    // A file that cannot be read is left out of the result without failing the others.
    if (fileDate(file, date)) groups.emplace_back(name->resval.str, date.c_str());
  }
  return groups;
}

namespace {

// The dates of the referenced drawings placed in the list's frame as the extended-data request
// of a new row (the caller's); null when there are none.
mvl_blis_eed* referencedDates(const KvNvRevListImp& list, const kds_name frame) {
  const KvNvRevGroups groups = kvnv_rev_reference_dates(list.spaceId(), frame);
  if (groups.empty()) return nullptr;
  resbuf* data = kvnv_rev_build_groups(groups);
  if (!data) return nullptr;
  mvl_blis_eed* head = nullptr;
  if (!mvl_blis_eed_build(&head, KVNV_REV_XDATA_NAME, KVNV_REV_XDATA_SUFFIX, 1, data, 0)) {
    // When the build fails, the chain still belongs to this function and is freed here with
    // whatever was built of the request. After success the chain is left to the request list,
    // which the caller's Dates frees.
    KvRbChain lost(data);
    mvl_blis_eed_free(&head);
    return nullptr;
  }
  return head;
}

// Owns an extended-data request list.
struct Dates {
  mvl_blis_eed* head = nullptr;
  ~Dates() { mvl_blis_eed_free(&head); }
};

// The angle of UCSXDIR to the world X axis about the world Z axis.
double ucsAngle() {
  resbuf dir{};
  // Without a readable variable the angle is 0, as for an unrotated system. A direction of (0, 1,
  // 0) gives atan2(1, 0), a quarter turn.
  if (kvedGetVar("UCSXDIR", &dir) != RTNORM || dir.restype != RT3DPOINT) return 0;
  return std::atan2(dir.resval.point[1], dir.resval.point[0]);
}

// Makes the entities after the marker one row object; its name into object.
bool rowObjectAfter(const kds_name marker, kds_name object) {
  Selection made;
  if (mvl_collect(marker, made.ss, 0) != 1) return false;
  KvRbChain sort(kvutBuildList(RTSTR, kRowType, 0));
  if (!sort) return false;
  MvlObjCollectReq request;
  copyName(request.ss, made.ss);
  request.sort = sort.get();
  request.owner = kOwner;
  if (mvl_objcollect(&request) != 1) return false;
  copyName(object, request.result);
  return true;
}

// Registers the row object as a scaled symbol of the frame at the insertion's end point (user
// system): its main entity the reference, its scale the drawing scale there.
bool scaledSymbol(const kds_name object, const kds_name reference, const double end[3]) {
  kds_name frame;
  kvnv_rev_frame_at(end, frame);
  double world[3], scale = 1.0;
  // The scale is asked for at the world point, while the request below takes the user-system
  // point. If the conversion or the query fails, or the scale is not positive, 1.0 is used.
  if (!mvl_ucs2wcs(world, end) || !knvutil_pmscget(world, &scale, nullptr) || scale <= 0) scale = 1.0;
  MvlScaleSymReq request;
  copyName(request.object, object);
  std::copy(end, end + 3, request.point);
  request.scale = scale;
  copyName(request.entity, reference);
  return mvl_objscalesym(&request) == 1;
}

// The request of one call of the block list for the list.
mvl_blocklis_req listRequest(const KvNvRevListImp& list) {
  // Starts from a copy of the template, so fields not set by the caller keep the template's
  // values. create takes a fresh request for each row, so the header's insertion point does not
  // carry over.
  mvl_blocklis_req request = *mvl_blocklis_template();
  request.name = list.rowBlockName().c_str();
  request.path = list.rowBlockFolder().c_str();
  return request;
}

// The frame of a title by the object model: the member of the title's object that belongs to
// an object of owner "MVL" type "SDF" (the last such member).
bool titleFrameByObjects(KvDbObjectId title, kds_name frame) {
  kds_name object;
  KvRbChain members;
  if (!nameOf(title, object) || !kvnv_rev_object_members(object, members)) return false;
  bool found = false;
  for (const resbuf* m = members.get(); m; m = m->next) {
    if (m->restype != RTENAME) continue;
    MvlObjRefReq ref;
    copyName(ref.ent, m->resval.name);
    ref.owner = kOwner;
    ref.sort = kFrameType;
    if (mvl_objref(&ref) == 1 && !isNull(ref.result)) {
      copyName(frame, m->resval.name);
      found = true;
    }
  }
  return found;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Frames.

void kvnv_rev_frame_at(const double point[3], kds_name frame) {
  frame[0] = frame[1] = 0;
  KnvUtilFrameRequest request{sizeof(KnvUtilFrameRequest), {point[0], point[1], point[2]}, "TIT", {0, 0}};
  if (knvutil_pmscgetex(&request) == 1) copyName(frame, request.frame);
}

bool kvnv_rev_title_frame(KvDbObjectId title, kds_name frame) {
  frame[0] = frame[1] = 0;
  kds_name name;
  resbuf* raw = nullptr;
  // The data chain may be set even if the call fails, so it is taken over and freed on this path
  // too.
  if (!nameOf(title, name) || mvl_titgetdata(name, &raw) != 1) {
    KvRbChain lost(raw);
    return false;
  }
  KvRbChain data(raw);
  // ("XDATA" ... ("HRA" handle) ...): the text after "HRA" behind "XDATA".
  bool inXdata = false;
  // An "HRA" text ahead of "XDATA" is ignored. The first "HRA" behind it decides: the next text
  // item is taken as the handle, items of other types between them are passed over, and no later
  // "HRA" is tried.
  for (const resbuf* rb = data.get(); rb; rb = rb->next) {
    if (rb->restype != RTSTR || !rb->resval.str) continue;
    if (std::strcmp(rb->resval.str, "XDATA") == 0) inXdata = true;
    if (!inXdata || std::strcmp(rb->resval.str, "HRA") != 0) continue;
    for (const resbuf* h = rb->next; h; h = h->next)
      if (h->restype == RTSTR && h->resval.str)
        return kvdbHandEnt(h->resval.str, frame) == RTNORM;
    return false;
  }
  return false;
}

// A null id when there is no working drawing.
KvDbObjectId kvnv_rev_current_space() {
  KvDbDatabase* db = kvdbWorkingDatabase();
  return db ? db->currentSpaceId() : KvDbObjectId();
}

// ---------------------------------------------------------------------------------------------
// The list.

int KvNvRevListImp::collectRows(kds_name ss, bool withHeader, std::vector<KvDbObjectId>* headers) const {
  return collect(m_titleId, ss, withHeader, headers);
}

// Counts the row objects in the drawing, not the rows held in memory: mode 1 forces the iterator
// to the drawing even when the list has no object. Each call searches the drawing again.
long KvNvRevListImp::count() const {
  KvNvRevListIteratorImp rows(*this, 1);
  return static_cast<long>(rows.pairs().size());
}

int KvNvRevListImp::getItem(long index, KvNvRevItemImp& row) const {
  KvNvRevListIteratorImp rows(*this, 1);
  // The range check comes first, because the steps below assume that the row exists. first()
  // already stands on row 0, so index 2 takes two steps.
  if (index < 0 || index >= static_cast<long>(rows.pairs().size()) || !rows.first()) return 0;
  for (long i = 0; i < index; ++i) rows.next();
  return rows.getItem(row);
}

int KvNvRevListImp::getInsAngFromLastBlock(const kds_name entity, double* angle) {
  // Zeroed before the checks, so a caller that ignores the result, as appendItem does, works with
  // an unrotated row.
  if (angle) *angle = 0;
  KvDbObjectId id;
  if (!entity || !idOf(entity, id)) return 0;
  KvDbObjectPointer<KvDbBlockReference> ref(id, KvDb::kForRead);
  if (!ref) return 0;
  if (angle) *angle = ref->rotation();
  return 1;
}

// Adds a row below the rows already in the drawing, or keeps it in memory when there are none.
// Returns 1 on success, kCancelled when the block list places nothing, and 0 on other failures.
int KvNvRevListImp::appendItem(KvNvRevItemImp& row) {
  Selection rows;
  const int collected = collectRows(rows.ss, true, nullptr);
  // Nothing is drawn yet: the old object id and old rows are dropped and the row waits in memory.
  // A later create draws it together with the header.
  if (collected == kNoRows) {
    m_objectId = KvDbObjectId();
    m_rows.clear();
    addRow(row);
    return 1;
  }
  kds_name anchor;
  // Headers were collected too, so a list that has just its header still yields an anchor.
  if (collected != 1 || !rows.at(rows.length() - 1, anchor)) return 0;
  kds_name frame;
  if (m_rowBlockName.isEmpty() || m_rowBlockFolder.isEmpty() || !listFrame(*this, frame)) return 0;
  Dates dates;
  dates.head = referencedDates(*this, frame);
  // The dates have just been collected for this row, so a pending request for them is settled.
  m_collectDates = false;
  mvl_al_att* atts = nullptr;
  if (!row.attributeList(&atts)) return 0;
  mvl_al_atts element{atts, nullptr};
  double angle = 0;
  // The reference's rotation is measured in the world, the request's in the user system. An anchor
  // turned by 90 degrees in a user system turned by 90 degrees gives 0, and the new row lines up
  // with it.
  getInsAngFromLastBlock(anchor, &angle);
  angle -= ucsAngle();
  mvl_blocklis_req request = listRequest(*this);
  request.rows = &element;
  request.row_eed = dates.head;
  copyName(request.last, anchor);
  request.rotation = angle;
  kds_name marker = {0, 0};
  double end[3] = {0, 0, 0};
  int placed;
  {
    Highlight lit(frame);
    // Must stay ahead of the insertion: rowObjectAfter groups what was drawn after this marker.
    mvl_last(marker);
    placed = mvl_blocklis(&request, end);
  }
  // Freed before the result is looked at, so a cancelled insertion does not leak the attribute
  // list.
  mvl_al_att_free(&element.list);
  if (placed != 1) return kCancelled;
  kds_name newest, object;
  KvDbObjectId newestId;
  if (kvdbEntLast(newest) != RTNORM || !idOf(newest, newestId)) return 0;
  // The row learns its reference before the grouping, and so keeps the id even when one of the
  // next two steps fails.
  row.setBlockRefId(newestId);
  if (!rowObjectAfter(marker, object) || !scaledSymbol(object, newest, end)) return 0;
  // The list in memory takes the row only after the drawing holds it as a complete object.
  addRow(row);
  return 1;
}

// Draws the header and then the rows held in memory, each attached to the one before, and makes
// them one row object. Returns -1 when the list already has an object, kCancelled when a block is
// not placed, and 0 on other failures.
int KvNvRevListImp::create(bool usePoint, const double point[3]) {
  if (hasObject()) return -1;
  kds_name frame;
  if (!listFrame(*this, frame)) return 0;
  Dates dates;
  // The request for dates holds for one creation and is cleared here. The same dates go with every
  // row drawn below.
  if (m_collectDates) {
    dates.head = referencedDates(*this, frame);
    m_collectDates = false;
  }
  kds_name marker = {0, 0}, head = {0, 0}, previous = {0, 0};
  double end[3] = {0, 0, 0};
  {
    Highlight lit(frame);
    mvl_last(marker);
    mvl_blocklis_req request = listRequest(*this);
    if (usePoint) {
      // The caller's point is a world point and the request wants the user system. Clearing
      // ask_ins makes the block list use this point without asking for one.
      if (!point || !mvl_wcs2ucs(request.ins, point)) return 0;
      request.ask_ins = 0;
    }
    if (mvl_blocklis(&request, end) != 1 || kvdbEntLast(head) != RTNORM) return kCancelled;
    double world[3];
    // The end point of the header insertion becomes the list's position, whether it was given or
    // picked.
    if (mvl_ucs2wcs(world, end)) setPositionPoint(world);
    // The first row hangs on the header; after each insertion `previous` moves to the newest
    // entity.
    copyName(previous, head);
    for (const auto& row : m_rows) {
      mvl_al_att* atts = nullptr;
      if (!row->attributeList(&atts)) return 0;
      mvl_al_atts element{atts, nullptr};
      request = listRequest(*this);
      request.rows = &element;
      request.row_eed = dates.head;
      copyName(request.last, previous);
      const int placed = mvl_blocklis(&request, end);
      mvl_al_att_free(&element.list);
      if (placed != 1 || kvdbEntLast(previous) != RTNORM) return kCancelled;
    }
    checkRowBlock();
  }
  kds_name object;
  KvDbObjectId objectId;
  // The marker was taken before the header, so the header and the rows land in the same object.
  if (!rowObjectAfter(marker, object) || !idOf(object, objectId)) return 0;
  m_objectId = objectId;
  // The id is already stored here, so the list has its object even if the registration as a scaled
  // symbol fails. The header is the main entity.
  return scaledSymbol(object, head, end) ? 1 : 0;
}

// Reads the list back from the drawing and replaces the rows in memory. Returns 1 when a list was
// found, -1 when there is none, and 0 when an object cannot be read; rows read before such a
// failure stay in the list.
int KvNvRevListImp::load() {
  m_rows.clear();
  KvRbChain objects;
  if (!rowObjects(objects)) return 0;
  if (!objects) {
    m_objectId = KvDbObjectId();
    return -1;
  }
  KvNvRevListIteratorImp rows(*this, 1);
  if (rows.pairs().empty()) {
    // No rows, but perhaps a header alone: its object then stands for the list, and its insertion
    // point gives the position. Without a header the object id is cleared, which is how getList
    // sees that the place is empty.
    kds_name header, object;
    KvDbObjectId objectId;
    if (rows.headers().empty() || !nameOf(rows.headers().front(), header) || !kvnv_rev_row_object(header, object) ||
        !idOf(object, objectId)) {
      m_objectId = KvDbObjectId();
      return -1;
    }
    m_objectId = objectId;
    double at[3];
    if (mvl_blk_nested_insert_point(rows.headers().front(), at, m_rowBlockName.c_str(), m_rowBlockFolder.c_str()) == 1)
      setPositionPoint(at);
    return 1;
  }
  bool first = true;
  for (const KvNvHandleObjectId& pair : rows.pairs()) {
    kds_name object;
    KvRbChain members;
    if (!nameOf(pair.id, object) || !kvnv_rev_object_members(object, members) || !members || members->restype != RTENAME) return 0;
    KvDbObjectId firstMember;
    if (!idOf(members->resval.name, firstMember)) return 0;
    const std::string block = kvnv_rev_reference_block(firstMember);
    if (block.empty()) return 0;
    // Drops the suffix character of the first member's block: "AB1" gives the row block name "AB".
    // It is set anew for each row, so the last row read decides the name the list keeps.
    m_rowBlockName = MvString(block.substr(0, block.size() - 1));
    auto row = std::make_unique<KvNvRevItemImp>();
    // The row is set up from the block definition before its values are read from the object.
    row->initFromBlock(m_rowBlockName.c_str(), m_rowBlockFolder.c_str());
    if (!row->readFromObject(members->resval.name)) return 0;
    // The first row supplies the object id and the position of the whole list; later rows leave
    // both alone.
    if (first) {
      KvDbObjectId header;
      double at[3];
      if (row->findMemberBlock(true, members->resval.name, header) &&
          mvl_blk_nested_insert_point(header, at, m_rowBlockName.c_str(), m_rowBlockFolder.c_str()) == 1)
        setPositionPoint(at);
      m_objectId = pair.id;
      first = false;
    }
    m_rows.push_back(std::move(row));
  }
  return 1;
}

int KvNvRevListImp::rebuild() {
  KvNvRevListIteratorImp walk(*this, 1);
  // The rows are read into memory in full before the first one is erased, because the iterator
  // reads them from the drawing. They are then appended in the same order.
  std::vector<KvNvRevItemImp> rows(walk.pairs().size());
  if (rows.empty() || !walk.first()) return -1;
  for (size_t i = 0; i < rows.size(); ++i) {
    // first() has already placed the walk on row 0, so the step is left out for it.
    if (i) walk.next();
    walk.getItem(rows[i]);
  }
  for (KvNvRevItemImp& row : rows) row.erase();
  for (KvNvRevItemImp& row : rows) {
    KvNvRevItemImp again(row);
    appendItem(again);
  }
  return 1;
}

// Deletes the row objects behind the collected references, the header's included. Returns -1 when
// the list has no object and 0 when its rows cannot be collected.
int KvNvRevListImp::eraseObjects() {
  if (!hasObject()) return -1;
  Selection rows;
  if (collectRows(rows.ss, true, nullptr) != 1) return 0;
  std::vector<KvDbObjectId> done;
  for (int32_t i = 0, n = rows.length(); i < n; ++i) {
    kds_name reference, object;
    KvDbObjectId id;
    if (!rows.at(i, reference) || !kvnv_rev_row_object(reference, object) || !idOf(object, id)) continue;
    // Several references can belong to one object. A header and two rows drawn by create share
    // one, which is deleted once and skipped the other two times.
    if (std::find(done.begin(), done.end(), id) != done.end()) continue;
    done.push_back(id);
    mvl_objdelete(object);
  }
  return 1;
}

int KvNvRevListImp::dragPosition() {
  if (!hasObject()) return -1;
  Selection rows;
  if (collectRows(rows.ss, true, nullptr) != 1) return -1;
  double base[3];
  // The stored position is a world point, while the drag works in the user system; the picked
  // point is converted back below.
  if (!mvl_wcs2ucs(base, m_position)) return -1;
  KvRbChain dragArgs(kvutBuildList(RT3DPOINT, base, RTNIL, RTNIL, RTREAL, 1000.0, RTNIL, 0));
  if (!dragArgs) return -1;
  // The text is held in a variable because the request keeps just a pointer to its characters,
  // which must stay valid until the point has been picked. The same goes for dragArgs.
  const std::string prompt = mvl_res_text(kDragPrompt);
  MvlGetPointDesc desc;
  desc.prompt = prompt.c_str();
  desc.dragMode = "mvl_move";
  desc.dragArgs = dragArgs.get();
  copyName(desc.dragSet, rows.ss);
  double world[3];
  if (mvl_getpoint(&desc) != RT3DPOINT || !mvl_ucs2wcs(world, desc.resultPoint)) return -1;
  // The position changes only after a point was picked and converted; the other exits leave it as
  // it was.
  setPositionPoint(world);
  return 1;
}

// Works on the members of the list's own object. It stops at the first member that cannot be
// opened or transformed; members before that one stay transformed.
int KvNvRevListImp::transformBy(const KvGeMatrix3d& matrix) {
  kds_name object;
  KvRbChain members;
  if (!nameOf(m_objectId, object)) return -1;
  if (!kvnv_rev_object_members(object, members)) return -1;
  for (const resbuf* m = members.get(); m; m = m->next) {
    KvDbObjectId id;
    if (m->restype != RTENAME || !idOf(m->resval.name, id)) return -1;
    KvDbObjectPointer<KvDbEntity> entity(id, KvDb::kForWrite);
    if (!entity || entity->transformBy(matrix) != Kv::eOk) return -1;
  }
  return 1;
}

// Marks the row block as referenced. Returns 1 when marked, 0 when the name is empty, the block is
// missing or the marking fails, and -1 without a drawing or block table.
int KvNvRevListImp::checkRowBlock() const {
  KvDbDatabase* db = kvdbWorkingDatabase();
  if (!db) return -1;
  KvDbObjectId block;
  {
    // The inner scope closes the block table before the block is marked.
    KvDbObjectPointer<KvDbBlockTable> table(db->blockTableId(), KvDb::kForRead);
    if (!table) return -1;
    if (m_rowBlockName.isEmpty() || table->getAt(m_rowBlockName.c_str(), block) != Kv::eOk) return 0;
  }
  return kvdbSetReferenced(block) == Kv::eOk ? 1 : 0;
}

resbuf* KvNvRevListImp::getStoredDates(KvDbObjectId spaceId, KvDbObjectId titleId) const {
  (void)spaceId;  // the rows are those of the current drawing's list of the title
  Selection rows;
  kds_name last;
  // The dates are read from the reference with the highest handle. The title comes from the
  // parameter and not from the list, so another title's dates can be asked for.
  if (collect(titleId, rows.ss, true, nullptr) != 1 || !rows.at(rows.length() - 1, last)) return nullptr;
  MvlXdataRequest request{};
  copyName(request.entity, last);
  std::strcpy(request.name, KVNV_REV_XDATA_NAME);
  std::strcpy(request.suffix, "*");
  int found = 0;
  const int read = mvl_rxdata(&request, 0, &found);
  // Both chains are taken over before the result is tested, so they are freed on failure as well.
  KvRbChain list(request.list), values(request.values);
  if (read != 1) return nullptr;
  KvRbChain out;
  KvRbAppender append(out);
  for (const auto& [block, date] : kvnv_rev_read_groups(values.get()))
    if (!append.append(kvutBuildList(RTSTR, block.c_str(), RTSTR, date.c_str(), 0))) return nullptr;
  // Hands the chain to the caller. It is null when the row stores no pairs.
  return out.release();
}

KvNvPDMDataSet* KvNvRevListImp::getItemData(long index) const {
  KvNvRevItemImp row;
  getItem(index, row);
  KvNvPDMApplication* service = mvl_pdm_application();
  KvNvPDMDataSet* data = service ? service->newDataSet() : nullptr;
  if (!data) return nullptr;
  for (const KvNvRevAttrib* a : row.attributes()) {
    // The copy must live until set() returns, since the value passed to it points into this text.
    MvString value = a->getValue();
    KvNvPDMValue v{};
    v.type = kKvNvPDMString;
    v.value.str = const_cast<char*>(value.c_str());
    data->set(a->getTag(), v);
  }
  return data;
}

bool KvNvRevListImp::addItemData(KvNvPDMDataSet* data) {
  if (!data || data->isEmpty()) KvNvPDMError::setLastError(-5001);
  KvNvRevItemImp row;
  row.initFromBlock(m_rowBlockName.c_str(), m_rowBlockFolder.c_str());
  checkRowBlock();
  // Defaults first: empty number and texts, today's date and the current user. The data set is
  // applied afterwards, so a tag it contains replaces the default and a tag it lacks keeps it.
  row.setNr("");
  row.setDateToday();
  row.setText1("");
  row.setText2("");
  row.setNameToUser();
  for (int32_t i = 0, n = data ? data->count() : 0; i < n; ++i) {
    MvString tag;
    KvNvPDMValue value{};
    if (!data->item(i, tag, value)) continue;
    KvNvRevAttrib a;
    a.setSpec(tag.c_str());
    if (value.type == kKvNvPDMString && value.value.str) a.setValue(value.value.str);
    row.putAttrib(a);
  }
  return appendItem(row) != 0;
}

bool KvNvRevListImp::setItemData(long index, KvNvPDMDataSet* data) {
  if (!data) return false;
  KvNvRevListIteratorImp rows(*this, 1);
  if (index < 0 || index >= static_cast<long>(rows.pairs().size())) return false;
  kds_name object;
  KvRbChain members;
  KvDbObjectId reference;
  if (!nameOf(rows.pairs()[static_cast<size_t>(index)].id, object) || !kvnv_rev_object_members(object, members) || !members ||
      members->restype != RTENAME || !idOf(members->resval.name, reference))
    return false;
  // The attribute ids are gathered while the reference is open for reading. It is closed at the
  // end of the block, before the attributes are opened for writing.
  std::vector<KvDbObjectId> attributes;
  {
    KvDbObjectPointer<KvDbBlockReference> ref(reference, KvDb::kForRead);
    if (!ref) return false;
    KvDbObjectIterator* it = ref->attributeIterator();
    for (; it && !it->done(); it->step()) attributes.push_back(it->objectId());
    delete it;
  }
  for (const KvDbObjectId& id : attributes) {
    KvDbObjectPointer<KvDbAttribute> attribute(id, KvDb::kForWrite);
    if (!attribute) return false;
    // The tag is copied into a buffer of 256 bytes for the lookup. An attribute without a string
    // value under its tag keeps its text.
    char tag[256] = "";
    mvl_txmax(attribute->tag() ? attribute->tag() : "", tag, sizeof tag, nullptr);
    KvNvPDMValue value{};
    if (data->get(MvString(tag), value) && value.type == kKvNvPDMString && value.value.str)
      attribute->setTextString(value.value.str);
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// The row iterator.

KvNvRevListIteratorImp::KvNvRevListIteratorImp(const KvNvRevListImp& list, int mode)
    : m_list(list), m_drawing(mode == 1 || (mode == 0 && list.hasObject())) {
  // The choice between drawing and memory is made once: mode 1 takes the drawing, mode 0 takes it
  // if the list has an object, other modes walk the rows in memory. The list is held by reference
  // and must outlive the iterator.
  if (m_drawing) reload();
}

int KvNvRevListIteratorImp::reload() {
  m_pairs.clear();
  m_headers.clear();
  m_loaded = false;
  Selection rows;
  const int collected = m_list.collectRows(rows.ss, false, &m_headers);
  // An empty list is a valid, loaded state, and m_headers may still hold a header. Other failures
  // leave the iterator unloaded.
  if (collected == kNoRows) {
    m_loaded = true;
    return 1;
  }
  if (collected != 1) return 0;
  for (int32_t i = 0, n = rows.length(); i < n; ++i) {
    kds_name reference, object;
    KvNvHandleObjectId pair;
    // The pairs name row objects, not block references. A reference without an object is skipped.
    if (!rows.at(i, reference) || !kvnv_rev_row_object(reference, object) || !idOf(object, pair.id)) continue;
    pair.handle = pair.id.handle().value();
    kvnv_handle_pairs_insert(m_pairs, pair);
  }
  m_loaded = true;
  return 1;
}

bool KvNvRevListIteratorImp::first() {
  if (!m_drawing) {
    m_memory = 0;
    return m_memory < m_list.entries();
  }
  if (!load() || m_pairs.empty()) return false;
  // The place is kept as a handle and not as an index, so it still names the same row after a
  // reload has rebuilt the pairs.
  m_current = m_pairs.front().handle;
  return true;
}

bool KvNvRevListIteratorImp::next() {
  if (!m_drawing) return ++m_memory < m_list.entries();
  if (!load()) return false;
  const long at = kvnv_handle_pairs_find(m_pairs, m_current);
  // The current row is no longer among the pairs, for example after it was erased and the list
  // reloaded, so there is nothing to step from.
  if (at < 0) return false;
  if (static_cast<size_t>(at) + 1 < m_pairs.size()) m_current = m_pairs[static_cast<size_t>(at) + 1].handle;
  return true;
}

int KvNvRevListIteratorImp::getItem(KvNvRevItemImp& row) {
  if (!m_drawing) {
    if (m_memory >= m_list.entries()) return 0;
    row = *m_list.rows()[m_memory];
    return 1;
  }
  if (!load()) return 0;
  const long at = kvnv_handle_pairs_find(m_pairs, m_current);
  kds_name object;
  KvRbChain members;
  if (at < 0 || !nameOf(m_pairs[static_cast<size_t>(at)].id, object) || !kvnv_rev_object_members(object, members) || !members ||
      members->restype != RTENAME)
    return 0;
  return row.readFromObject(members->resval.name);
}

// Returns the former flag, so that a caller can put it back.
bool KvNvRevListIteratorImp::setLoaded(bool loaded) {
  const bool previous = m_loaded;
  m_loaded = loaded;
  return previous;
}

// ---------------------------------------------------------------------------------------------
// The space iterator.

namespace {

// The caller must release the iterator. Null when the title service is not available.
KvNvTitleIterator* newTitleIterator() {
  KvNvTitleService* service = KvNvTitleService::cast(kvrxGetService(KVNV_TITLE_SERVICE_NAME));
  return service ? service->newTitleIterator() : nullptr;
}

// Compares x and y and ignores the height; points on the border count as inside.
bool inside(const double p[3], const double lo[3], const double hi[3]) {
  return p[0] >= lo[0] && p[0] <= hi[0] && p[1] >= lo[1] && p[1] <= hi[1];
}

}  // namespace

// Ends standing on the first place that holds a list, or done when there is none or no title
// service.
KvNvRevSpaceIteratorImp::KvNvRevSpaceIteratorImp() {
  m_titles = newTitleIterator();
  if (!m_titles) {
    m_done = true;
    return;
  }
  collectExtents();
  // In mode 0 start() would collect the extents a second time. Mode 1 lets it use those just
  // collected, and going back to 0 makes later starts read the drawing afresh.
  setMode(1);
  start();
  setMode(0);
}

KvNvRevSpaceIteratorImp::~KvNvRevSpaceIteratorImp() {
  if (m_titles) m_titles->release();
}

void KvNvRevSpaceIteratorImp::collectExtents() {
  m_extents.clear();
  std::vector<Member> members;
  // On failure the extents stay empty, and the space then appears to hold no list.
  if (rowMembers(members) != 1) return;
  for (const Member& m : members) {
    Box box;
    std::copy(m.min, m.min + 3, box.min);
    std::copy(m.max, m.max + 3, box.max);
    m_extents.push_back(box);
  }
}

namespace {

// The frame of a title as a box in the user system; false without one.
bool frameBox(KvDbObjectId title, double lo[3], double hi[3]) {
  kds_name frame;
  KvDbObjectId id;
  if (!titleFrameByObjects(title, frame) || !idOf(frame, id)) return false;
  KvDbObjectPointer<KvDbEntity> entity(id, KvDb::kForRead);
  KvDbExtents ext;
  if (!entity || entity->getGeomExtents(ext) != Kv::eOk) return false;
  const double a[3] = {ext.minPoint().x, ext.minPoint().y, ext.minPoint().z};
  const double b[3] = {ext.maxPoint().x, ext.maxPoint().y, ext.maxPoint().z};
  double ua[3], ub[3];
  if (!mvl_wcs2ucs(ua, a) || !mvl_wcs2ucs(ub, b)) return false;
  for (int i = 0; i < 3; ++i) {
    // Converting to a rotated user system can swap the corners. Turned by 180 degrees, (0, 0) and
    // (10, 5) become (0, 0) and (-10, -5), and the box must run from (-10, -5) to (0, 0) for
    // inside() to work.
    lo[i] = std::min(ua[i], ub[i]);
    hi[i] = std::max(ua[i], ub[i]);
  }
  return true;
}

}  // namespace

bool KvNvRevSpaceIteratorImp::framelessHasList() const {
  // The frames of every title, walked apart from the iterator's own place.
  std::vector<std::pair<std::array<double, 3>, std::array<double, 3>>> frames;
  // A separate title iterator, because stepping m_titles here would lose the place of the walk.
  // Without titles there are no frames, and one member is enough for a true result.
  if (KvNvTitleIterator* titles = newTitleIterator()) {
    for (titles->start(); !titles->done(); titles->step()) {
      KvDbObjectId title;
      std::array<double, 3> lo, hi;
      if (titles->titleId(title) == Kv::eOk && frameBox(title, lo.data(), hi.data())) frames.emplace_back(lo, hi);
    }
    titles->release();
  }
  const auto frameOf = [&](const double p[3]) -> long {
    for (size_t i = 0; i < frames.size(); ++i)
      if (inside(p, frames[i].first.data(), frames[i].second.data())) return static_cast<long>(i);
    return -1;
  };
  for (const Box& b : m_extents) {
    // Same rule as belongs: a corner in no frame, or corners in two different frames, puts the
    // member outside the frames.
    const long low = frameOf(b.min), high = frameOf(b.max);
    if (low < 0 || high < 0 || low != high) return true;
  }
  return false;
}

// One member with both corners in the title's frame is enough. A title without a frame has no list
// here.
bool KvNvRevSpaceIteratorImp::titleHasList(KvDbObjectId title) const {
  double lo[3], hi[3];
  if (!frameBox(title, lo, hi)) return false;
  for (const Box& b : m_extents)
    if (inside(b.min, lo, hi) && inside(b.max, lo, hi)) return true;
  return false;
}

// Tests the current title before stepping, so a caller that wants the next one must step first.
// Sets m_done when the titles run out.
void KvNvRevSpaceIteratorImp::stopOnTitle() {
  for (; !m_titles->done(); m_titles->step()) {
    KvDbObjectId title;
    if (m_titles->titleId(title) == Kv::eOk && titleHasList(title)) return;
  }
  m_done = true;
}

bool KvNvRevSpaceIteratorImp::start() {
  if (m_mode == 0) {
    collectExtents();
    if (!m_titles) m_titles = newTitleIterator();
  }
  m_done = false;
  m_frameless = true;
  if (!m_titles) {
    m_done = true;
    return false;
  }
  // The titles are set to their beginning even if the walk opens with the place outside the
  // frames; next() depends on that.
  m_titles->start();
  if (framelessHasList()) return true;
  m_frameless = false;
  stopOnTitle();
  return !m_done;
}

bool KvNvRevSpaceIteratorImp::next() {
  if (m_done || !m_titles) return false;
  // The place outside the frames comes before the titles, and m_titles still stands untested on
  // the first one. Stepping now would skip it. With lists outside the frames and in the second of
  // two titles, the walk gives two places.
  if (m_frameless)
    m_frameless = false;
  else
    m_titles->step();
  stopOnTitle();
  return !m_done;
}

int KvNvRevSpaceIteratorImp::getList(std::unique_ptr<KvNvRevListImp>& out) {
  out.reset();
  KvDbObjectId title;
  if (getTitleId(title) != 1) return 0;
  auto list = std::make_unique<KvNvRevListImp>();
  list->setSpaceId(kvnv_rev_current_space());
  list->setTitleId(title);
  // The result of load is not needed: whether an object was found is what decides.
  list->load();
  if (!list->hasObject()) return 0;
  out = std::move(list);
  return 1;
}

int KvNvRevSpaceIteratorImp::getTitleId(KvDbObjectId& id) const {
  // At the end `id` is left untouched. For the place outside the frames the result is 1 with a
  // null id, so test the result and not the id.
  if (m_done) return 0;
  id = KvDbObjectId();
  if (!m_frameless && m_titles) m_titles->titleId(id);
  return 1;
}

long KvNvRevSpaceIteratorImp::count() const {
  // Counts with an iterator of its own, so the place of this one does not move. The new iterator
  // already stands on its first place, hence the test of done() before the first step.
  KvNvRevSpaceIteratorImp places;
  places.setMode(1);
  long n = 0;
  for (bool at = !places.done(); at; at = places.next()) ++n;
  return n;
}

int KvNvRevSpaceIteratorImp::setMode(int mode) {
  const int previous = m_mode;
  m_mode = mode;
  // The title iterator follows the same mode. The former mode is returned so that callers can
  // restore it.
  if (m_titles) m_titles->setMode(mode);
  return previous;
}

int KvNvRevSpaceIteratorImp::skip(int n) {
  if (!start()) return 0;
  // start() above ran in the caller's mode and may have read the extents again; the steps run in
  // mode 1, and the old mode is restored on both exits. skip(0) stands on the first place, skip(2)
  // on the third, and 0 is returned when there are too few.
  const int previous = setMode(1);
  for (int i = 0; i < n; ++i)
    if (!next()) {
      setMode(previous);
      return 0;
    }
  setMode(previous);
  return 1;
}
