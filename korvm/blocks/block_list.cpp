// Block lists (see block_files.h).
#include "korvm/blocks/block_files.h"

#include <strings.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <cstdio>
#include <cstring>
#include <string>

#include "korvane/db/kvdb.h"
#include "korvane/db/kvdb_blocks.h"
#include "korvane/db/kvdb_curves.h"
#include "korvane/db/kvdb_database.h"
#include "korvane/db/kvdb_tables.h"
#include "korvane/ed/input/kved_input.h"
#include "korvane/ed/kved.h"
#include "korvm/base/command_bracket.h"
#include "korvm/base/entity_access.h"
#include "korvm/base/late_bound.h"
#include "korvm/base/rb_list.h"
#include "korvm/base/save_items.h"
#include "korvm/blocks/block_layers.h"
#include "korvm/input/drag_functions.h"
#include "korvm/input/prompts.h"
#include "korvm/input/selection_sets.h"
#include "mavren/mvl_heap.h"
#include "mavren/mvl_msg.h"

namespace {

// The limit is compared with offsets already multiplied by the drawing scale, not with those drawn
// in the container.
constexpr double kNear = 0.00001;  // an offset at the container's origin

// An unknown text comes back as an empty string, not null, so the result can go straight into a
// "%s".
const char* message(const char* catalogue, int number) {
  const char* text = nullptr;
  return mvl_msg(catalogue, static_cast<int16_t>(number), &text) == 1 && text ? text : "";
}

double length(const double v[3]) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

double distance(const double a[3], const double b[3]) {
  const double d[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
  return length(d);
}

void copy3(double* to, const double* from) { std::memcpy(to, from, sizeof(double) * 3); }

// The search answers with a chain the caller has to release; holding it in a KvRbChain does that
// when the test returns.
bool blockExists(const std::string& name) {
  KvRbChain record(kvdbTblSearch("BLOCK", name.c_str(), 0));
  return record != nullptr;
}

// One row block of the container.
struct Slot {
  std::string name;
  int digit = 0;
  // The tags of the block's attribute definitions, owned here; a row is tested against them before
  // anything is inserted.
  KvRbChain tags;
  double offset[3] = {0, 0, 0};
};

// The container's layout: its row blocks and the LINE that limits a column.
struct Layout {
  // Filled in the order the container holds its references, not by digit, so a digit has to be
  // looked up with slot().
  Slot slots[10];
  int count = 0;
  int firstRow = -1;  // the first slot away from the origin
  int head = -1;      // the slot of digit 0
  bool hasLine = false;
  double lineStart[3] = {0, 0, 0}, lineEnd[3] = {0, 0, 0};

  // Null when the container holds no reference for the digit, which can happen although a block of
  // that name is defined.
  const Slot* slot(int digit) const {
    for (int i = 0; i < count; ++i)
      if (slots[i].digit == digit) return &slots[i];
    return nullptr;
  }
  // Without a head reference the offset is zero, and row steps are then measured from the
  // container's origin.
  void headOffset(double out[3]) const {
    if (head >= 0) copy3(out, slots[head].offset);
    else out[0] = out[1] = out[2] = 0;
  }
  // The offsets are stored already scaled, so a new drawing scale goes in as the ratio new/old:
  // read at 50 and needed at 100 gives 2, and an offset of 350 becomes 700.
  void rescale(double ratio) {
    for (int i = 0; i < count; ++i)
      for (double& c : slots[i].offset) c *= ratio;
    for (int k = 0; k < 3; ++k) {
      lineStart[k] *= ratio;
      lineEnd[k] *= ratio;
    }
  }
};

// Reads the container's references of its row blocks and its LINE. 1, 0 on a failure.
int readLayout(const std::string& container, double scale, Layout& layout) {
  KvDbDatabase* db = kvdbWorkingDatabase();
  if (!db) return 0;
  KvDbObjectId blockId;
  {
    KvDbObjectPointer<KvDbBlockTable> table(db->blockTableId(), KvDb::kForRead);
    if (!table || table->getAt(container.c_str(), blockId) != Kv::eOk) return 0;
  }
  KvDbObjectPointer<KvDbBlockTableRecord> block(blockId, KvDb::kForRead);
  KvDbBlockTableRecordIterator* raw = nullptr;
  if (!block || block->newIterator(raw) != Kv::eOk || !raw) return 0;
  std::unique_ptr<KvDbBlockTableRecordIterator> it(raw);
  // The count test keeps the index inside the ten slots; reading ends once they are full.
  for (; !it->done() && layout.count < 10; it->step()) {
    if (kvedUsrBrk()) return 0;
    KvDbEntity* e = nullptr;
    if (it->getEntity(e, KvDb::kForRead) != Kv::eOk || !e) return 0;
    // With several LINEs the last one read stays, as each overwrites the ends of the one before.
    if (const KvDbLine* line = KvDbLine::cast(e)) {
      const KvGePoint3d s = line->startPoint(), t = line->endPoint();
      const double a[3] = {s.x * scale, s.y * scale, s.z * scale}, b[3] = {t.x * scale, t.y * scale, t.z * scale};
      copy3(layout.lineStart, a);
      copy3(layout.lineEnd, b);
      layout.hasLine = true;
    } else if (const KvDbBlockReference* ref = KvDbBlockReference::cast(e)) {
      std::string name;
      {
        // The name is copied inside this scope, so the record is closed again before the tags of
        // the same block are read.
        KvDbObjectPointer<KvDbBlockTableRecord> rowBlock(ref->blockTableRecord(), KvDb::kForRead);
        if (rowBlock && rowBlock->getName()) name = rowBlock->getName();
      }
      // A row block's name is the container's, in either case, plus exactly one digit: for "TAB",
      // "tab3" is taken and "TAB12" is passed over because it is one character too long.
      const bool isRow = name.size() == container.size() + 1 &&
                         strncasecmp(name.c_str(), container.c_str(), container.size()) == 0 &&
                         name.back() >= '0' && name.back() <= '9';
      if (isRow) {
        Slot& slot = layout.slots[layout.count];
        slot.name = name;
        slot.digit = name.back() - '0';
        resbuf* tags = nullptr;
        if (!mvl_blocklis_tags(name.c_str(), &tags)) {
          // The entity was opened by the iterator and has no guard, so a way out from inside the
          // loop has to close it first.
          e->close();
          return 0;
        }
        // The slot takes the chain over and releases it together with the layout.
        slot.tags.reset(tags);
        const KvGePoint3d p = ref->position();
        const double offset[3] = {p.x * scale, p.y * scale, p.z * scale};
        copy3(slot.offset, offset);
        if (layout.firstRow < 0 && length(slot.offset) > kNear) layout.firstRow = layout.count;
        if (slot.digit == 0) layout.head = layout.count;
        ++layout.count;
      }
    }
    e->close();
  }
  return 1;
}

// The space the list asked for, switched to and given back on every way out.
class SpaceSwitch {
 public:
  // The present space is asked for first and kept, as the destructor needs it to switch back. A
  // request other than 1 or 2 touches nothing, and m_switched stays false when no switch took
  // place.
  bool enter(int16_t pmspace) {
    if (pmspace != 1 && pmspace != 2) return true;
    m_state = knvutil_pmspace(0);
    if (m_state == 0) return false;
    if (pmspace == 1 && m_state == 2) m_switched = knvutil_pmspace(3) != 0;
    else if (pmspace == 2 && (m_state == 1 || m_state == 3)) m_switched = knvutil_pmspace(2) != 0;
    return true;
  }
  ~SpaceSwitch() {
    if (m_switched) knvutil_pmspace(m_state);
  }

 private:
  int32_t m_state = 0;
  bool m_switched = false;
};

// The drawing scale at a point (null: the view centre); 1 when it cannot be computed.
double drawingScale(const double* point) {
  double scale = 0;
  // The null request stands for the scale template, so no symbol height or inch factor enters.
  // Writing the test as !(scale > 0) rejects zero, negative values and a NaN alike, so callers can
  // divide by the result.
  if (mvl_getblockscale_at(nullptr, point, "VIEWCTR", &scale) != 1 || !(scale > 0)) return 1.0;
  return scale;
}

// The base point asked with a drag of the head block. 1 with base set, 0, or -5005.
int askBase(const mvl_blocklis_req& r, const std::string& headName, double scale, double base[3]) {
  double start[3] = {0, 0, 0};
  if (r.has_base_pt) copy3(start, r.base_pt);
  else {
    resbuf target{};
    if (kvedGetVar("TARGET", &target) == RTNORM && (target.restype == RT3DPOINT || target.restype == RTPOINT))
      copy3(start, target.resval.point);
  }
  // In x and y the temporary reference has a thousandth of its final size, 0.05 at a scale of 50;
  // the 1000.0 among the drag arguments is the inverse of that factor.
  const double tiny[3] = {0.001 * scale, 0.001 * scale, 0.001};
  int16_t attreq = 1;
  mvl_getvar_short("ATTREQ", &attreq);
  if (!mvl_svcom()) return 0;
  // With ATTREQ 0 the insertion does not stop to ask for attribute values. The old value is put
  // back before the outcome is tested, so a failed insertion does not leave the variable changed.
  mvl_setvar_short("ATTREQ", 0);
  const bool made = mvl_insert_blockref(tiny, start, headName.c_str(), r.rotation) == 1;
  mvl_setvar_short("ATTREQ", attreq);
  // Called whether or not the insertion worked, to pair with the mvl_svcom() above.
  const bool closed = mvl_uncom() == 1;
  kds_name temporary = {0, 0};
  if (!made || kvdbEntLast(temporary) != RTNORM) return 0;
  // Created as soon as the temporary reference is known, so the later failures, a keyword and a
  // cancelled prompt all free the set and delete the entity.
  struct Temporary {
    kds_name& name;
    kds_name set = {0, 0};
    ~Temporary() {
      mvl_ssfree(set);
      kvdbEntDel(name);
    }
  } guard{temporary};
  if (!closed || !mvl_ssadd(guard.set, temporary, RTENAME)) return 0;
  KvRbChain dragArgs(kvutBuildList(RT3DPOINT, start, RTNIL, RTNIL, RTREAL, 1000.0, RTNIL, 0));
  if (!dragArgs) return 0;
  for (;;) {
    // Inside the loop because an initget setting holds for the next input alone; a repeated prompt
    // would otherwise lose its keywords.
    if (mvl_initget(r.initbit, r.initstr) != 1) return 0;
    MvlGetPointDesc desc;
    desc.prompt = r.pr ? r.pr : message("mvlbasc7", 33);
    desc.snapModes = r.ofi;
    desc.snapOverride = r.snap_override;
    desc.sysvarList = r.sysvarlist;
    desc.keywordDefault = r.keydef;
    desc.hideKeywordDefault = static_cast<int8_t>(r.hide_keydef);
    desc.snapSettings = r.snap_settings;
    desc.snapDragMode = r.draggsnap;
    desc.dragMode = "mvl_move";
    desc.dragArgs = dragArgs.get();
    // The descriptor gets a copy of the set's name; the guard goes on owning the set and frees it.
    desc.dragSet[0] = guard.set[0];
    desc.dragSet[1] = guard.set[1];
    const int16_t answer = mvl_getpoint(&desc);
    if (answer == RT3DPOINT) {
      copy3(base, desc.resultPoint);
      return 1;
    }
    // Enter takes the preset base point; when there is none, the question is put again.
    if (answer == RTNONE) {
      if (!r.has_base_pt) continue;
      copy3(base, r.base_pt);
      return 1;
    }
    return answer == RTKWORD && r.initstr ? RTKWORD : 0;
  }
}

// The position of a row (unturned list frame) turned about the list's base point.
void turned(const double base[3], const double position[3], double rotation, double out[3]) {
  // Turns in the xy plane and keeps the position's z. Base (10,0), position (10,-5) and a quarter
  // turn give d = (0,-5) and the result (15,0). A position at the base or a rotation near zero is
  // copied unchanged, which avoids rounding.
  const double d[3] = {position[0] - base[0], position[1] - base[1], position[2] - base[2]};
  if (length(d) <= 1e-10 || std::fabs(rotation) <= 1e-10) {
    copy3(out, position);
    return;
  }
  const double c = std::cos(rotation), s = std::sin(rotation);
  out[0] = base[0] + c * d[0] - s * d[1];
  out[1] = base[1] + s * d[0] + c * d[1];
  out[2] = position[2];
}

// Reads the container's layout, settles the base point and its scale, inserts the head, then walks
// the attribute lists and places their row blocks one after another. Positions are kept in the
// unturned list frame throughout; mvl_blocklis_insert_row turns each one as it inserts, and the
// end point is turned once at the close. References already inserted stay when a later step fails.
int run(mvl_blocklis_req& r, double end[3]) {
  if (!r.name) return 0;
  // Trimming works in place, so it is done on a copy; the request's name is const and belongs to
  // the caller.
  char name[512];
  std::snprintf(name, sizeof name, "%s", r.name);
  mvl_blk_trim_dwg(name);
  if (!*name) return 0;
  const std::string container = name;

  mvl_blk_props props{};
  // Set up before the properties are fetched, so whatever a failing fetch has already filled in is
  // released too.
  struct PropsGuard {
    mvl_blk_props& p;
    ~PropsGuard() { mvl_blk_props_free(&p); }
  } propsGuard{props};
  if (!mvl_blk_props_get(r.ltyp, r.laynr, &props, r.group, r.lay, r.col, r.lweight)) return 0;
  int rowCount = 0, eedCount = 0;
  // The row loop steps through both lists together, so with row_eed given they must have the same
  // length.
  for (const mvl_al_atts* a = r.rows; a; a = a->next) ++rowCount;
  for (const mvl_blis_eed* e = r.row_eed; e; e = e->next) ++eedCount;
  if (r.row_eed && eedCount != rowCount) {
    kvutPrintf("\nError in locoption length XDATA <> length TOLLIS !");
    return 0;
  }

  // Provisional when the point is still to be asked: the preset point or the view centre stands in
  // for it, and the layout is rescaled once the base is known.
  double scale = r.ask_ins ? drawingScale(r.has_base_pt ? r.base_pt : nullptr) : drawingScale(r.ins);
  mvl_attchk_req check{};
  check.path = r.path ? r.path : "";
  check.name = container.c_str();
  check.lower = 1;
  if (!mvl_attchk1(&check)) return 0;
  // Must start zeroed, since mvl_blocklis_always raises flags but does not clear them.
  int16_t always[10] = {};
  if (!mvl_blocklis_always(container.c_str(), always)) return 0;

  Layout layout;
  if (!readLayout(container, scale, layout)) return 0;
  // A container whose row blocks all sit at its origin gives no direction to lay rows out in; the
  // test also keeps -1 from being used as an index just below.
  if (layout.firstRow < 0) return 0;
  // Done once, before any rescaling: rescale() multiplies both ends by the same factor and so
  // keeps their order.
  if (layout.hasLine) mvl_blocklis_order_line(layout.slots[layout.firstRow].offset, layout.lineStart, layout.lineEnd);

  // From here on each return switches the space back through the destructor. It is entered before
  // the base point is asked or converted, as both depend on the current coordinate system.
  SpaceSwitch space;
  if (!space.enter(r.pmspace)) return 0;

  const std::string headName = container + "0";
  if (!blockExists(headName)) {
    kvutPrintf("%s %s", message("mvlbasc7", 32), headName.c_str());
    return 0;
  }

  double base[3] = {0, 0, 0};
  // To continue a list, the earlier reference's position becomes the base, so nothing is asked
  // even with ask_ins set, and no new head is inserted at the start.
  const bool continues = r.last[0] || r.last[1];
  if (continues) {
    KvDbObjectId id;
    KvDbBlockReference* ref = nullptr;
    if (kvdbGetObjectId(id, r.last) != Kv::eOk || kvdbOpenObject(ref, id, KvDb::kForRead) != Kv::eOk || !ref) {
      kvutPrintf("%s", message("mvlbas", 63));
      return 0;
    }
    const KvGePoint3d p = ref->position();
    ref->close();
    // The reference stores world coordinates, while the list is computed in the user system.
    const double world[3] = {p.x, p.y, p.z};
    if (!mvl_wcs2ucs(base, world)) return 0;
  } else {
    mvl_setvar_short("ATTDIA", 1);
    if (!r.ask_ins) {
      copy3(base, r.ins);
    } else {
      const int asked = askBase(r, headName, scale, base);
      // Passes on a keyword's -5005 as well as a plain failure; no lasting reference has been
      // inserted yet.
      if (asked != 1) return asked;
    }
  }
  if (continues || r.ask_ins) {
    // The scale may differ from place to place, so it is taken again at the actual base. A base
    // given in ins needs no second look, because the first scale was computed there.
    const double atBase = drawingScale(base);
    layout.rescale(atBase / scale);
    scale = atBase;
  }

  double head[3];
  layout.headOffset(head);
  double columnHead[3] = {base[0] + head[0], base[1] + head[1], base[2] + head[2]};
  int16_t changed = 0;
  if (!continues &&
      mvl_blocklis_insert_row(base, headName.c_str(), columnHead, r.rotation, r.xdata, nullptr, scale, r.check,
                              r.extlst, r.del_eed, r.layset, &changed, &props) != 1)
    return 0;

  // A LINE limits a column unless it has an end at the container's origin.
  const double limit = layout.hasLine && length(layout.lineStart) >= kNear ? length(layout.lineStart) : -1;
  // The running position: it starts at the base and moves on by one step for each row block that
  // is placed.
  double rowBase[3];
  copy3(rowBase, base);
  const mvl_blis_eed* eed = r.row_eed;
  // The extended-data list advances with the rows; when there is none, eed stays null and the
  // list's common request is used.
  for (const mvl_al_atts* row = r.rows; row; row = row->next, eed = eed ? eed->next : nullptr) {
    mvl_blis_eed* rowXdata = r.row_eed ? const_cast<mvl_blis_eed*>(eed) : r.xdata;
    if (limit >= 0) {
      const double origin[3] = {columnHead[0] - head[0], columnHead[1] - head[1], columnHead[2] - head[2]};
      // Tested before a row is placed, so the row that crosses the limit stays and the next one
      // opens a column. With a limit of 100 and steps of 30 the distances are 0, 30, 60, 90 and
      // then 120: four rows stay and the fifth moves. The 1e-6 absorbs rounding.
      if (distance(rowBase, origin) > limit + 1e-6) {
        // The LINE's other end is the step to the next column: with (180,0) the new head stands
        // 180 further along x. The head is inserted again there and rowBase restarts at that
        // column's origin.
        for (int k = 0; k < 3; ++k) columnHead[k] += layout.lineEnd[k];
        if (mvl_blocklis_insert_row(base, headName.c_str(), columnHead, r.rotation, r.xdata, nullptr, scale, r.check,
                                    r.extlst, r.del_eed, r.layset, &changed, &props) != 1)
          return 0;
        for (int k = 0; k < 3; ++k) rowBase[k] = columnHead[k] - head[k];
      }
    }
    for (int digit = 1; digit <= 9; ++digit) {
      const std::string rowName = container + static_cast<char>('0' + digit);
      // The first undefined digit ends the row, so blocks with higher digits are not looked at
      // after a gap.
      if (!blockExists(rowName)) break;
      const Slot* slot = layout.slot(digit);
      if (!slot) return 0;
      // Steps add up, each measured from the head and not from the row block before: with the head
      // at the origin, NAME1 at (0,-5) and NAME2 at (0,-8), the row blocks land at -5 and -13, and
      // the next row's NAME1 at -18.
      for (int k = 0; k < 3; ++k) rowBase[k] += slot->offset[k] - head[k];
      mvl_setvar_short("ATTDIA", 1);
      const bool forced = r.empty || always[digit];
      bool placed = false;
      if (forced || !mvl_al_all_empty(row->list, slot->tags.get())) {
        changed = 0;
        if (mvl_blocklis_insert_row(base, rowName.c_str(), rowBase, r.rotation, rowXdata, row->list, scale, r.check,
                                    r.extlst, r.del_eed, r.layset, &changed, &props) != 1)
          return 0;
        placed = true;
        // The row had a value for one of the tags, yet no attribute took one; the reference just
        // inserted is the newest entity and is deleted again. Forced row blocks stay even when
        // empty.
        if (!changed && !forced) {
          kds_name made = {0, 0};
          if (kvdbEntLast(made) == RTNORM) kvdbEntDel(made);
          placed = false;
        }
      }
      // Takes the step back, so an omitted row block leaves no gap.
      if (!placed)
        for (int k = 0; k < 3; ++k) rowBase[k] -= slot->offset[k] - head[k];
      if (kvedUsrBrk()) return 0;
    }
  }
  turned(base, rowBase, r.rotation, end);
  // Hands the base back in the request, which matters when it was asked or taken from an earlier
  // reference; after a failure ins keeps its old value.
  copy3(r.ins, base);
  return 1;
}

// Fields not set here are zero or null through the value initialisation; callers change a copy of
// their own.
const mvl_blocklis_req kTemplate = [] {
  mvl_blocklis_req t{};
  t.size = sizeof(mvl_blocklis_req);
  t.ask_ins = 1;
  t.col = 256;
  t.ofi = -33;
  t.snap_override = -1;
  t.check = 1;
  t.layset = 1;
  return t;
}();

}  // namespace

extern "C" {

const mvl_blocklis_req* mvl_blocklis_template(void) { return &kTemplate; }

int mvl_blocklis(mvl_blocklis_req* request, double end[3]) {
  if (!request || !end) return 0;
  // The layout and the names use std::string, whose allocations can throw; no exception may leave
  // through the C interface.
  try {
    return run(*request, end);
  } catch (...) {
    return 0;
  }
}

int mvl_blocklis_insert_row(const double base[3], const char* blockName, const double position[3], double rotation,
                            mvl_blis_eed* xdata, mvl_al_att* atts, double scale, int16_t check, int16_t extlst,
                            int16_t delEed, int16_t layset, int16_t* changed, const mvl_blk_props* props) {
  // Cleared before the arguments are tested, so the caller finds a defined value after a failure
  // too.
  if (changed) *changed = 0;
  if (!base || !blockName || !position || !props) return 0;
  try {
    mvl_alblock_req r = *mvl_alblock_template();
    turned(base, position, rotation, r.ins);
    r.ask_ins = 0;
    r.block = blockName;
    // The insertion adds ANGBASE; the reference takes the list's own rotation.
    double angbase = 0;
    mvl_getvar_real("ANGBASE", &angbase);
    // With a rotation of 1.5 and an ANGBASE of 0.5 the request carries 1.0, and the insertion
    // brings it back to 1.5.
    r.rotation = rotation - angbase;
    r.atts = atts;
    r.xdata = xdata;
    r.lay = props->layer;
    r.col = props->color;
    r.ltyp = props->linetype;
    r.lweight = props->lineweight;
    r.scale1 = scale;
    r.check = check;
    r.extlst = extlst;
    r.del_eed = delEed;
    r.layset = layset;
    return mvl_alblock(&r, changed);
  } catch (...) {
    return 0;
  }
}

int mvl_blocklis_always(const char* blockName, int16_t flags[10]) {
  if (!blockName || !flags) return 0;
  mvl_al_att* defaults = nullptr;
  const int read = mvl_al_tal(blockName, &defaults, 1, 0);
  for (const mvl_al_att* a = defaults; read && a; a = a->next) {
    if (!a->tag || strcasecmp(a->tag, "_ALWAYS") != 0) continue;
    // Each digit is searched for as a character, so a default value of "13" raises flags 1 and 3.
    // The first "_ALWAYS" definition decides; a block without one still answers 1 with the flags
    // untouched.
    for (int digit = 0; digit < 10; ++digit)
      if (a->value && std::strchr(a->value, '0' + digit)) flags[digit] = 1;
    break;
  }
  mvl_al_att_free(&defaults);
  return read ? 1 : 0;
}

int mvl_blocklis_tags(const char* blockName, resbuf** chain) {
  if (!chain) return 0;
  *chain = nullptr;
  mvl_al_att* definitions = nullptr;
  const int read = mvl_al_tal(blockName, &definitions, 1, 0);
  // Owns the chain while it grows, so a failure halfway releases what was built. A block without
  // attribute definitions gives an empty chain and 1.
  KvRbChain tags;
  KvRbAppender out(tags);
  for (const mvl_al_att* a = read ? definitions : nullptr; a; a = a->next)
    out.append(kvutBuildList(RTSTR, a->tag ? a->tag : "", 0));
  mvl_al_att_free(&definitions);
  if (!read || out.failed()) return 0;
  *chain = tags.release();
  return 1;
}

// The limiting end is the one lying more nearly along the direction of the first row. With the
// first row at (0,-5) and a LINE from (180,0) to (0,-100) the cosines are 0 and 1, so the ends are
// swapped: the column's limit becomes 100 and the column step (180,0).
void mvl_blocklis_order_line(const double firstRow[3], double lineStart[3], double lineEnd[3]) {
  if (!firstRow || !lineStart || !lineEnd) return;
  const double s = length(lineStart), e = length(lineEnd), r = length(firstRow);
  if (s < kNear) return;
  bool swap = false;
  // An end at the origin is moved to the start, where run() reads it as no limit.
  if (e < kNear) {
    swap = true;
  } else if (r >= kNear) {
    const auto cosine = [&](const double* v, double l) {
      // The absolute value lets an end on the opposite side count as well aligned too. Both
      // lengths are at least kNear here, so the division is sound.
      return std::fabs((v[0] * firstRow[0] + v[1] * firstRow[1] + v[2] * firstRow[2]) / (l * r));
    };
    const double cs = cosine(lineStart, s), ce = cosine(lineEnd, e);
    // Cosines within one per cent of each other do not decide; the end nearer the origin then
    // becomes the start, as it does when the first row has no direction.
    if (std::fabs(cs - ce) >= 0.01 * std::max(cs, ce)) swap = ce > cs;
    else swap = e < s;
  } else {
    swap = e < s;
  }
  if (!swap) return;
  double t[3];
  copy3(t, lineStart);
  copy3(lineStart, lineEnd);
  copy3(lineEnd, t);
}

}  // extern "C"
