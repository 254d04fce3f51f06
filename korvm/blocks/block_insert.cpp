// Block insertion with attributes (see block_files.h).
#include "korvm/blocks/block_files.h"

#include <strings.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "korvane/db/kvdb.h"
#include "korvane/db/kvdb_blocks.h"
#include "korvane/db/kvdb_database.h"
#include "korvane/db/kvdb_tables.h"
#include "korvane/db/kvdb_texts.h"
#include "korvane/ed/input/kved_input.h"
#include "korvane/ed/kved.h"
#include "korvm/base/command_bracket.h"
#include "korvm/base/entity_access.h"
#include "korvm/base/late_bound.h"
#include "korvm/base/matrix.h"
#include "korvm/base/rb_list.h"
#include "korvm/base/save_items.h"
#include "korvm/base/string_utils.h"
#include "korvm/base/text_measure.h"
#include "korvm/base/xdata.h"
#include "korvm/blocks/attributes.h"
#include "korvm/blocks/block_insert_internal.h"
#include "korvm/blocks/ecs_conversions.h"
#include "korvm/blocks/point_markers.h"
#include "korvm/input/prompts.h"
#include "korvm/objects/hand_list.h"
#include "mavren/mvl_heap.h"
#include "mavren/mvl_msg.h"

namespace {

// Inserts a block, or attaches a drawing as an external reference, from one request struct that
// also carries the answers back. run settles scales and properties first, then sees that the
// definition is in the drawing, lets the drag fill in what is to be asked, makes the reference
// under temporarily changed current settings, and last writes extended data and attribute values.
// Stack guards give ATTREQ back and free the texts gathered on the way, so the many early returns
// need no cleanup of their own. Points and rotations are held in the user system until placement
// turns them into world and OCS values.
constexpr double kPi = 3.14159265358979323846;

// A message that cannot be fetched comes back as an empty string, so callers can print or compare
// the result without a null test.
const char* message(int number) {
  const char* text = nullptr;
  return mvl_msg("mvlbasc7", static_cast<int16_t>(number), &text) == 1 && text ? text : "";
}

// Both point types are accepted because they fill the same array of doubles. When false comes
// back, out still has its former content.
bool getPoint(const char* name, double out[3]) {
  resbuf rb{};
  if (kvedGetVar(name, &rb) != RTNORM || (rb.restype != RT3DPOINT && rb.restype != RTPOINT)) return false;
  std::memcpy(out, rb.resval.point, sizeof(double) * 3);
  return true;
}

// A text variable's value ("" when it cannot be read).
std::string getText(const char* name) {
  resbuf rb{};
  if (kvedGetVar(name, &rb) != RTNORM || rb.restype != RTSTR || !rb.resval.str) return "";
  // The text has to be copied before the next line frees the buffer it came in.
  std::string value = rb.resval.str;
  mvl_free(rb.resval.str);
  return value;
}

bool setText(const char* name, const char* value) {
  resbuf rb{};
  rb.restype = RTSTR;
  rb.resval.str = const_cast<char*>(value);
  return kvedSetVar(name, &rb) == RTNORM;
}

bool setShort(const char* name, int16_t value) { return mvl_setvar_short(name, value); }

// CECOLOR is set as text, so the two special numbers become words: 256 gives BYLAYER and 0 gives
// BYBLOCK, while 7 simply gives 7.
std::string colourText(int16_t colour) {
  if (colour == 256) return "BYLAYER";
  if (colour == 0) return "BYBLOCK";
  return std::to_string(colour);
}

// ATTREQ as it was, given back on every way out.
class AttreqGuard {
 public:
  // The guard does not read ATTREQ itself. It must be given the value read before the first
  // change, or it would put the changed value back.
  explicit AttreqGuard(int16_t value) : m_value(value) {}
  ~AttreqGuard() { setShort("ATTREQ", m_value); }
  AttreqGuard(const AttreqGuard&) = delete;
  AttreqGuard& operator=(const AttreqGuard&) = delete;

 private:
  int16_t m_value;
};

// The four settings a new reference is made with, given back afterwards.
struct CurrentProperties {
  std::string linetype, layer, colour;
  // Stays at -1 when CELWEIGHT cannot be read, and is then what restore writes.
  int16_t lineweight = -1;
  // Has to run before the first of the four variables is changed, since restore writes back
  // whatever was found here.
  void remember() {
    linetype = getText("CELTYPE");
    layer = getText("CLAYER");
    colour = getText("CECOLOR");
    mvl_getvar_short("CELWEIGHT", &lineweight);
  }
  bool restore() const {
    bool ok = setText("CECOLOR", colour.c_str());
    // The call stands left of && so that it runs even after an earlier failure: one variable that
    // refuses its value does not keep the others from being restored.
    ok = setText("CELTYPE", linetype.c_str()) && ok;
    ok = mvl_setvar_short("CELWEIGHT", lineweight) && ok;
    return setText("CLAYER", layer.c_str()) && ok;
  }
};

// The world point and OCS rotation of a user-system point and rotation, for a reference whose
// extrusion is the user system's Z axis.
bool placement(const double ucsPoint[3], double rotation, double world[3], double normal[3], double& ocsRotation) {
  // The normal is the user system's Z axis. It serves both as the reference's extrusion and as the
  // definition of the OCS in which the angle is measured.
  if (!mvl_ucs2wcs(world, ucsPoint) || !mvl_v210_ucs(normal)) return false;
  // The rotation is carried over as a unit direction, not as a number, because the OCS has its own
  // X axis. With a user system turned 30 degrees about the world Z axis, a rotation of 15 degrees
  // comes out as 45.
  const double along[3] = {std::cos(rotation), std::sin(rotation), 0};
  resbuf ucs{}, wcs{}, ocs{};
  ucs.restype = wcs.restype = RTSHORT;
  ucs.resval.i16 = 1;
  wcs.resval.i16 = 0;
  ocs.restype = RT3DPOINT;
  std::memcpy(ocs.resval.point, normal, sizeof(double) * 3);
  double w[3], o[3];
  // The 1 marks the vector as a displacement, so the origins of the systems are not added to it.
  // The angle would be wrong for a shifted user system otherwise.
  if (kvedTrans(along, &ucs, &wcs, 1, w) != RTNORM || kvedTrans(w, &wcs, &ocs, 1, o) != RTNORM) return false;
  ocsRotation = std::atan2(o[1], o[0]);
  return true;
}

// The second character is read only after the first has matched, so an empty name stops at its
// terminator.
bool startsWithMv(const char* name) { return name && (name[0] == 'M' || name[0] == 'm') && (name[1] == 'V' || name[1] == 'v'); }

// A block table record of the name: 0 none, 1 an ordinary block, 2 an external reference.
int blockKind(const char* name) {
  KvRbChain record(name && *name ? kvdbTblSearch("BLOCK", name, 0) : nullptr);
  if (!record) return 0;
  const resbuf* flags = mvl_entassoc(70, record.get());
  // Bit 4 of group 70 marks an external reference. Flags of 6 therefore give 2, while flags of 2,
  // or a record without the group, give 1.
  return flags && (flags->resval.i16 & 4) ? 2 : 1;
}

// Text that is too long is cut to fit and still terminated, a null text gives an empty string, and
// a null or zero-sized buffer is left alone.
void copyOut(char* out, size_t size, const char* text) {
  if (out && size) std::snprintf(out, size, "%s", text ? text : "");
}

// The new reference's list written, with its invalid handles cleared for a second try.
bool writeReferenceList(resbuf* list) {
  if (mvl_entmod(list) == RTNORM) return true;
  mvl_hand_clearinvalid(list);
  return mvl_entmod(list) == RTNORM;
}

// The reference made by this call, deleted on a failure.
struct NewReference {
  // Two zeros mean that no entity has been taken over yet, and the destructor then deletes
  // nothing.
  kds_name name = {0, 0};
  bool keep = false;
  ~NewReference() {
    if (!keep && (name[0] || name[1])) kvdbEntDel(name);
  }
};

// Returns 1 when the reference is complete, RTCAN or 0 when it is not, and hands on other codes of
// the designation's resolution and of the drag. The request is modified from the start, so scale
// and rotation may already be changed when a later step fails.
int run(mvl_alblock_req& r, int16_t* changed) {
  if (changed) *changed = 0;
  r.ended_by_enter = 0;
  // One turn is added, which brings a value such as -pi/2 to 3 pi/2.
  if (r.rotation < 0) r.rotation += 2 * kPi;
  bool atPoint[3] = {false, false, false};
  for (int i = 0; i < 3; ++i) {
    // Zero means that a factor was not given. Factors of 2, 0, 0 with scale1 at 3 become 2, 3, 3;
    // if scale1 is zero too, the factor is worked out below.
    if (r.scale[i] == 0) r.scale[i] = r.scale1;
    if (r.scale[i] != 0 || r.size_man) continue;
    if (r.ask_ins) {
      // The computed scale depends on the insertion point, which is not known yet. The factor
      // stays zero and the drag computes it once the point is picked.
      atPoint[i] = true;
    } else {
      double s = 0;
      if (mvl_getblockscale_at(&r.sizesym, r.ins, nullptr, &s) == 1) r.scale[i] = s;
    }
  }
  // Factors that wait for the point must stay zero here. The others get 1, which is also the value
  // that an asked scale starts from.
  for (int i = 0; i < 3; ++i)
    if (r.scale[i] == 0 && !atPoint[i]) r.scale[i] = 1.0;

  mvl_blk_props props{};
  // Declared before the lookup, so the strings in props are freed on each return that follows.
  struct PropsGuard {
    mvl_blk_props& p;
    ~PropsGuard() { mvl_blk_props_free(&p); }
  } propsGuard{props};
  if (!mvl_blk_props_get(r.ltyp, r.laynr, &props, r.group, r.lay, r.col, r.lweight)) return 0;

  if (!r.block && !r.xref) return 0;
  // When both block and xref are given, block wins.
  const bool isBlock = r.block != nullptr;
  // The designation's parts, the caller's heap texts of the resolution.
  struct Parts {
    int16_t uniform = 0, hasEquals = 0;
    char *resolved = nullptr, *name = nullptr, *fromEquals = nullptr;
    ~Parts() {
      mvl_free(resolved);
      mvl_free(name);
      mvl_free(fromEquals);
    }
  } parts;
  char fileBuffer[512] = "";
  // A status other than 1 goes back to the caller unchanged, so a cancel during the resolution is
  // still seen as one.
  const int resolvedStatus = mvl_blk_spec(r.block, r.xref, &parts.uniform, &parts.resolved, &parts.name,
                                          &parts.hasEquals, &parts.fromEquals, fileBuffer);
  if (resolvedStatus != 1) return resolvedStatus;
  if (!parts.resolved || !parts.name) return 0;

  // These defaults hold when a variable cannot be read.
  int16_t attreq = 1, attdia = 0, angdir = 0;
  double angbase = 0;
  mvl_getvar_short("ATTREQ", &attreq);
  mvl_getvar_short("ATTDIA", &attdia);
  mvl_getvar_short("ANGDIR", &angdir);
  mvl_getvar_real("ANGBASE", &angbase);
  AttreqGuard attreqGuard(attreq);
  // Attribute questions are switched off while the reference is made, because the values are
  // supplied at the end. The local attreq keeps the user's setting for the choice made there.
  setShort("ATTREQ", 0);

  const char* name = parts.name;
  if (isBlock) {
    bool checked = false;
    // A name beginning with MV is checked unless trans is 1; with trans 2 a block of any name is
    // checked, and with force set.
    if ((startsWithMv(name) && r.trans != 1) || r.trans == 2) {
      mvl_attchk_req check{};
      // A named string is needed because the check request holds only a pointer to its text, which
      // must last until the call returns.
      const std::string path = parts.hasEquals && parts.fromEquals ? parts.fromEquals : std::string();
      check.path = path.c_str();
      check.name = name;
      check.layer_data = r.table_laynr;
      check.force = r.trans == 2 ? 1 : 0;
      if (!mvl_attchk1(&check)) return 0;
      mvl_setpointmarkervis(nullptr, name, 1);
      checked = true;
    }
    const int kind = blockKind(name);
    // An existing definition is used when the designation has no "=" or when the check above has
    // already dealt with it. A plain DOOR that is in the drawing is thus not loaded again, while
    // DOOR=file is, unless it was checked.
    if ((!parts.hasEquals || checked) && kind != 0) {
      // The name belongs to an external reference, which the block path refuses with a message.
      if (kind == 2) {
        kvutPrintf("%s%s", message(23), message(24));
        return 0;
      }
    } else {
      const std::string file = parts.hasEquals ? std::string(fileBuffer) : std::string(parts.resolved) + ".dwg";
      const int loaded = mvl_blk_load_file(file.c_str(), name);
      if (loaded == RTCAN) return RTCAN;
      if (loaded != 1) return 0;
      // The layer key is applied to the entities just after a load; a definition that was already
      // in the drawing is not touched by it.
      if (r.table_laynr) {
        MvlBlockChangeRequest change{};
        change.blockName = name;
        change.layerNumber = r.table_laynr;
        mvl_change_blk_entities(&change);
      }
      // Set again so that the insertion runs without attribute questions, whatever the load has
      // left in ATTREQ.
      setShort("ATTREQ", 0);
    }
    // Runs for loaded and existing definitions alike, but not with a table layer key, since that
    // would undo the layer just given to the entities.
    if (!r.table_laynr && r.layset && !mvl_blk_layers_restore(name)) return 0;
  } else {
    const int kind = blockKind(name);
    // An ordinary block already holds the name, so the drawing cannot be attached under it.
    if (kind == 1) {
      kvutPrintf("%s %s %s%s", message(23), name, message(25), message(26));
      return 0;
    }
    // A missing reference, or one named again with "=", is attached first: its block is then
    // there for the drag, and the insertion below places it.
    if (kind == 0 || parts.hasEquals) {
      const std::string file = std::string(parts.resolved) + ".dwg";
      const int attached = mvl_block_to_tab(file.c_str(), 1);
      if (attached != 1) return attached == RTCAN ? RTCAN : 0;
      setShort("ATTREQ", 0);
    }
  }

  // The insertion point: asked with the drag, which starts at the given point or the view's
  // target.
  if (r.ask_ins || r.size_man || r.ask_rot) {
    AlblockDragSetup setup{};
    if (r.has_base_pt) std::memcpy(setup.start, r.base_pt, sizeof setup.start);
    else getPoint("TARGET", setup.start);
    std::memcpy(setup.atPoint, atPoint, sizeof atPoint);
    setup.uniform = parts.uniform != 0;
    setup.angbase = angbase;
    // With a given insertion point the temporary reference stands right there, and the drag asks
    // only for scale or rotation.
    if (!r.ask_ins) std::memcpy(setup.start, r.ins, sizeof setup.start);
    double world[3], normal[3], ocsRotation = 0;
    // The rotation passed is 0 because the temporary reference is made unturned; the drag's matrix
    // adds the turn.
    if (!placement(setup.start, 0, world, normal, ocsRotation)) return 0;
    double ocs[3];
    {
      resbuf wcs{}, ecs{};
      wcs.restype = RTSHORT;
      wcs.resval.i16 = 0;
      ecs.restype = RT3DPOINT;
      std::memcpy(ecs.resval.point, normal, sizeof normal);
      // Group 10 of an INSERT is in OCS, so the world point is converted along the normal. The 0
      // marks it as a point, unlike the directions in placement.
      if (kvedTrans(world, &wcs, &ecs, 0, ocs) != RTNORM) return 0;
    }
    // The factors of 0.001 are the counterpart of kBaseFactor in the drag, which multiplies by
    // 1000 to show the true size. Both have to be changed together.
    KvRbChain temporary(kvutBuildList(RTDXF0, "INSERT", 2, name, 8, props.layer, 6, props.linetype, 62,
                                      props.color, 370, props.lineweight, 10, ocs, 41, 0.001, 42, 0.001, 43, 0.001,
                                      50, ocsRotation, 210, normal, RTNONE));
    if (!temporary || mvl_make(temporary.get()) != 1) return 0;
    kds_name temp = {0, 0};
    if (kvdbEntLast(temp) != RTNORM) return 0;
    if (!r.ask_ins) std::memcpy(r.ins, setup.start, sizeof r.ins);
    const int dragged = mvl_alblock_drag(r, setup, temp);
    // Deleted before the result is looked at, so the temporary reference goes after a cancel as
    // well.
    kvdbEntDel(temp);
    if (dragged != 1) return dragged;
  }
  // The drag can come back with factors that are still zero, for instance when no scale could be
  // computed at the point. They become 1 here.
  for (int i = 0; i < 3; ++i)
    if (r.scale[i] == 0) r.scale[i] = 1.0;

  // The settings are recorded before mvl_svcom, and both ways on from there call mvl_uncom before
  // restore.
  CurrentProperties current;
  current.remember();
  if (!mvl_svcom()) return 0;
  // The layer module makes the properties' layer. Without it (the product's layers are its
  // business, not the insertion's) the reference goes on that layer when the drawing has it,
  // else on the current layer.
  bool ok = true;
  const char* onLayer = props.layer;
  if (mvl_module_is_loaded("MVLLAY15")) {
    MvlLayerRequest layer{};
    layer.flags = 8197;
    layer.name = props.layer;
    ok = mvl_layer(&layer) == 1;
  } else if (!onLayer || !*onLayer || !KvRbChain(kvdbTblSearch("LAYER", onLayer, 0))) {
    onLayer = nullptr;
  }
  // The chain stops at the first variable that refuses its value. The branch below then restores
  // all four, including those not reached.
  ok = ok && setText("CECOLOR", colourText(props.color).c_str()) && setText("CELTYPE", props.linetype) &&
       mvl_setvar_short("CELWEIGHT", props.lineweight) && (!onLayer || setText("CLAYER", onLayer));
  if (!ok) {
    mvl_uncom();
    current.restore();
    return 0;
  }
  // Remembers the last entity so that a new one can be told from it afterwards. In an empty
  // drawing the name stays zero, which differs from that of a real entity.
  kds_name before = {0, 0};
  kvdbEntLast(before);
  // The request and the drag count the rotation from ANGBASE. With 30 degrees in the request and
  // ANGBASE at 90, the reference is turned by 120.
  const double rotation = r.rotation + angbase;
  bool inserted = false;
  if (isBlock) {
    inserted = mvl_insert_blockref(r.scale, r.ins, name, rotation) == 1;
  } else {
    char angle[64];
    // The command takes the angle as text, written in the current angle units with 8 decimals.
    kvdbAngToS(rotation, -1, 8, angle);
    const std::string file = std::string(parts.resolved) + ".dwg";
    inserted = kvedCommand(RTSTR, "_.XREF", RTSTR, "_A", RTSTR, file.c_str(), RTSTR, "_x", RTREAL, r.scale[0], RTSTR,
                           "_y", RTREAL, r.scale[1], RTSTR, "_z", RTREAL, r.scale[2], RT3DPOINT, r.ins, RTSTR, angle,
                           RTNONE) == RTNORM;
  }
  // The command bracket is closed and the settings are restored before any result is judged, so a
  // failed insertion gets them back too.
  const bool closed = mvl_uncom() == 1;
  const bool restored = current.restore();
  if (!inserted) return RTCAN;
  if (!closed || !restored) return 0;

  NewReference made;
  KvRbChain list;
  if (kvdbEntLast(made.name) != RTNORM || (made.name[0] == before[0] && made.name[1] == before[1])) return RTCAN;
  list.reset(mvl_entget(made.name));
  const resbuf* type = list ? mvl_entassoc(0, list.get()) : nullptr;
  if (!type || !type->resval.str || std::strcmp(type->resval.str, "INSERT") != 0) {
    made.keep = true;  // not ours to delete
    return RTCAN;
  }
  if (r.xdata) {
    MvlXdataRequest x = r.xdata->request;
    // The value list is copied, because the request works on its own list and the caller's must
    // stay usable.
    x.values = r.xdata->request.values ? mvl_copylist(r.xdata->request.values, nullptr) : nullptr;
    // The chain gives up the list for the call and takes it back from x.list afterwards, since the
    // call may hand back a different head.
    x.list = list.release();
    x.entity[0] = made.name[0];
    x.entity[1] = made.name[1];
    const int written = mvl_vwxdata_wrap(&x, 0, 0);
    list.reset(x.list);
    if (!written || !writeReferenceList(list.get())) return 0;
  } else if (r.xdatal) {
    // A copy is appended because the chain frees everything linked to it, which would otherwise
    // include the caller's list.
    resbuf* copy = mvl_copylist(r.xdatal, nullptr);
    if (!copy) return 0;
    mvl_endlist(list.get())->next = copy;
    if (!writeReferenceList(list.get())) return 0;
  }

  // The attribute values.
  mvl_alexchg_req exchange = *mvl_alexchg_template();
  exchange.ename[0] = made.name[0];
  exchange.ename[1] = made.name[1];
  exchange.check = r.check;
  exchange.extlst = r.extlst;
  exchange.del_eed = r.del_eed;
  // The user is asked only if the caller wants it, the designation has no uniform scale and ATTREQ
  // was 1 before this call. In all other cases the values come from the caller's list.
  if (!r.attri_man || parts.uniform || attreq != 1) {
    exchange.atts = r.atts;
    if (!mvl_alexchg(&exchange, changed)) return 0;
  } else if (attdia == 0) {
    int16_t met = 0;
    const int asked = mvl_alblock_prompt_atts(made.name, 0, &met);
    if (asked != 1) return asked == RTCAN ? RTCAN : 0;
  } else {
    int16_t met = 0;
    // Passing 1 asks nothing and only finds out whether there is an attribute to ask for, so the
    // dialog does not open for a block that has none.
    if (mvl_alblock_prompt_atts(made.name, 1, &met) != 1) return 0;
    if (met) {
      MvlAttEditRequest edit{};
      edit.entity[0] = made.name[0];
      edit.entity[1] = made.name[1];
      const int answered = mvl_attedit1(&edit);
      // An answer without a value list counts as a cancel.
      if (answered == RTCAN || (answered == 1 && !edit.result)) return RTCAN;
      if (answered != 1) return 0;
      exchange.atts = edit.result;
      const int put = mvl_alexchg(&exchange, changed);
      // The dialog's list belongs to this call and is freed whether or not the exchange worked.
      mvl_al_att_free(&edit.result);
      if (!put) return 0;
    }
  }
  // The last step that can fail is behind, so the reference stays and the outputs may be filled.
  // The rotation goes back with ANGBASE included, so a request used again needs it set anew.
  made.keep = true;
  r.rotation = rotation;
  copyOut(r.name_out, r.name_out_size, name);
  copyOut(r.file_out, r.file_out_size, fileBuffer);
  return 1;
}

// Request fields not named here are zero or null. Callers copy the template and change the copy,
// as the pointer given out is to a constant.
const mvl_alblock_req kTemplate = [] {
  mvl_alblock_req t{};
  t.size = sizeof(mvl_alblock_req);
  t.ask_ins = 1;
  t.col = 256;
  t.in_ins.ofi = -33;
  t.in_scl.ofi = 0;
  t.in_ang.ofi = -512;
  t.in_ins.snap_override = t.in_scl.snap_override = t.in_ang.snap_override = -1;
  t.sizesym = *mvl_blkscale_template();
  t.check = 1;
  t.layset = 1;
  return t;
}();

}  // namespace

extern "C" {

const mvl_alblock_req* mvl_alblock_template(void) { return &kTemplate; }

int mvl_alblock(mvl_alblock_req* request, int16_t* changed) {
  if (!request) return 0;
  // Exceptions must not pass through the C interface. They end as 0, after unwinding has run the
  // guards in run.
  try {
    return run(*request, changed);
  } catch (...) {
    return 0;
  }
}

// A layer key takes precedence over the explicit layer, colour, linetype and lineweight, which
// then have no effect. The struct is overwritten without being freed, so strings from an earlier
// call must be released first.
int mvl_blk_props_get(const char* linetype, const char* layerKey, mvl_blk_props* props, const char* group,
                      const char* layer, int16_t color, int16_t lineweight) {
  if (!props) return 0;
  *props = mvl_blk_props{};
  if (layerKey && *layerKey) {
    MvlEntityLayerData data;
    // Group and key are joined with a hyphen: group A and key WALL are looked up as A-WALL, and
    // without a group as WALL.
    const std::string key = group && *group ? std::string(group) + "-" + layerKey : std::string(layerKey);
    if (mvl_laynth(key.c_str(), &data, 0) != 1 || !data.layer) {
      mvl_entdat_free(&data);
      return 0;
    }
    props->layer = mvl_strdup(data.layer);
    props->linetype = mvl_strdup(data.linetype ? data.linetype : "BYLAYER");
    // A negative colour becomes 256, by layer. A lineweight below -3 becomes 0, while -3 itself is
    // kept.
    props->color = static_cast<int16_t>(data.color >= 0 ? data.color : 256);
    props->lineweight = static_cast<int16_t>(data.lineweight < -3 ? 0 : data.lineweight);
    mvl_entdat_free(&data);
  } else {
    const std::string current = getText("CLAYER");
    props->layer = mvl_strdup(layer && *layer ? layer : current.c_str());
    props->linetype = mvl_strdup(linetype && *linetype ? linetype : "BYLAYER");
    props->color = color;
    props->lineweight = lineweight < -3 ? 0 : lineweight;
  }
  // If either copy could not be made, the other is freed, so a failure leaves no strings behind.
  if (!props->layer || !props->linetype) {
    mvl_blk_props_free(props);
    return 0;
  }
  return 1;
}

void mvl_blk_props_free(mvl_blk_props* props) {
  if (!props) return;
  mvl_free(props->layer);
  mvl_free(props->linetype);
  // Clearing the pointers keeps a second call from freeing the same strings again.
  props->layer = props->linetype = nullptr;
}

// Needs no command and asks nothing. The reference takes its properties from the database's
// current settings, which is why run sets those first.
int mvl_insert_blockref(const double scale[3], const double point[3], const char* blockName, double rotation) {
  if (!scale || !point || !blockName) return 0;
  KvDbDatabase* db = kvdbWorkingDatabase();
  if (!db) return 0;
  KvDbObjectId block;
  {
    // The inner scope closes the block table before anything else is opened.
    KvDbObjectPointer<KvDbBlockTable> table(db->blockTableId(), KvDb::kForRead);
    if (!table || table->getAt(blockName, block) != Kv::eOk) return 0;
  }
  double world[3], normal[3], ocsRotation = 0;
  if (!placement(point, rotation, world, normal, ocsRotation)) return 0;
  auto* ref = new KvDbBlockReference(KvGePoint3d(world[0], world[1], world[2]), block);
  ref->setDatabaseDefaults(db);
  ref->setNormal(KvGeVector3d(normal[0], normal[1], normal[2]));
  ref->setPosition(KvGePoint3d(world[0], world[1], world[2]));
  if (ref->setScaleFactors(KvGeVector3d(scale[0], scale[1], scale[2])) != Kv::eOk) {
    // The reference is not in the database yet, so it is still ours to delete.
    delete ref;
    return 0;
  }
  ref->setRotation(ocsRotation);
  // The current space: model space with TILEMODE 1, else paper space in the paper viewport.
  int16_t tilemode = 1, cvport = 2;
  mvl_getvar_short("TILEMODE", &tilemode);
  mvl_getvar_short("CVPORT", &cvport);
  // With TILEMODE 0, CVPORT 1 is the paper itself and a higher number is a viewport looking into
  // model space. The defaults above lead to model space when the variables cannot be read.
  const KvDbObjectId spaceId = tilemode == 1 || cvport != 1 ? db->modelSpaceId() : db->paperSpaceId();
  KvDbObjectId id;
  {
    KvDbObjectPointer<KvDbBlockTableRecord> space(spaceId, KvDb::kForWrite);
    if (!space || space->appendKvDbEntity(id, ref) != Kv::eOk) {
      // A failed append leaves the reference with us. After a successful one the database owns it,
      // and it must be closed instead of deleted.
      delete ref;
      return 0;
    }
  }
  // Read after normal, position, scale and rotation are set, because the attributes are placed
  // with this matrix.
  const KvGeMatrix3d xf = ref->blockTransform();
  bool ok = true;
  {
    KvDbObjectPointer<KvDbBlockTableRecord> definition(block, KvDb::kForRead);
    KvDbBlockTableRecordIterator* it = nullptr;
    if (definition && definition->newIterator(it) == Kv::eOk && it) {
      for (; !it->done(); it->step()) {
        KvDbEntity* e = nullptr;
        if (it->getEntity(e, KvDb::kForRead) != Kv::eOk || !e) continue;
        const KvDbAttributeDefinition* def = KvDbAttributeDefinition::cast(e);
        // Constant definitions are drawn as part of the block and get no attribute of their own.
        if (def && !def->isConstant()) {
          auto* attr = new KvDbAttribute;
          attr->setAttributeFromBlock(def, xf);
          // An attribute defined on layer 0 follows the reference's layer, as other block content
          // on layer 0 does.
          if (std::strcmp(def->layer(), "0") == 0) attr->setLayer(ref->layer());
          if (ref->appendAttribute(attr) != Kv::eOk) {
            delete attr;
            ok = false;
          } else {
            attr->close();
          }
        }
        e->close();
      }
      delete it;
    }
  }
  ref->close();
  return ok ? 1 : 0;
}

// Pairs each attribute with its definition to find the prompt, asks for the value and fits the
// text's width. Attributes are written one at a time, so a cancel leaves earlier answers in place;
// run then deletes the reference.
int mvl_alblock_prompt_atts(const kds_name reference, int16_t noPrompt, int16_t* met) {
  if (met) *met = 0;
  KvRbChain insert(mvl_entget(reference));
  const resbuf* blockName = insert ? mvl_entassoc(2, insert.get()) : nullptr;
  if (!blockName) return 0;
  KvRbChain block(kvdbTblSearch("BLOCK", blockName->resval.str, 0));
  const resbuf* first = block ? mvl_entassoc(-2, block.get()) : nullptr;
  kds_name defAt = {0, 0};
  bool defStarted = false;
  bool written = false;
  kds_name at = {reference[0], reference[1]};
  while (kvdbEntNext(at, at) == RTNORM) {
    KvRbChain attribute(mvl_entget(at));
    if (!attribute) return 0;
    const resbuf* type = mvl_entassoc(0, attribute.get());
    if (!type || !type->resval.str || std::strcmp(type->resval.str, "SEQEND") == 0) break;
    if (std::strcmp(type->resval.str, "ATTRIB") != 0) continue;
    resbuf* value = mvl_entassoc(1, attribute.get());
    const resbuf* tag = mvl_entassoc(2, attribute.get());
    const resbuf* flags = mvl_entassoc(70, attribute.get());
    const resbuf* width = mvl_entassoc(41, attribute.get());
    if (!value || !tag || !flags || !width) return 0;
    char tagText[512];
    double fieldWidth = 0;
    // Yields the tag text used for the comparison and a field width that the fitting below needs.
    mvl_txmax(tag->resval.str, tagText, sizeof tagText, &fieldWidth);
    // The next definition of that tag with a prompt and a width factor.
    std::string prompt;
    double defWidth = 0;
    bool found = false;
    if (first) {
      // The search resumes after the last matched definition. Two attributes with the same tag are
      // thus paired with the first and second definition of that tag, each with its own prompt.
      kds_name walk = {defAt[0], defAt[1]};
      bool begin = !defStarted;
      for (;;) {
        kds_name next;
        if (begin) {
          next[0] = first->resval.name[0];
          next[1] = first->resval.name[1];
          begin = false;
        } else if (kvdbEntNext(walk, next) != RTNORM) {
          break;
        }
        walk[0] = next[0];
        walk[1] = next[1];
        KvRbChain def(kvdbEntGet(walk));
        const resbuf* dt = def ? mvl_entassoc(0, def.get()) : nullptr;
        if (!dt || !dt->resval.str || std::strcmp(dt->resval.str, "ATTDEF") != 0) continue;
        char defTag[512];
        double unused = 0;
        const resbuf* dtag = mvl_entassoc(2, def.get());
        mvl_txmax(dtag ? dtag->resval.str : "", defTag, sizeof defTag, &unused);
        const resbuf* dprompt = mvl_entassoc(3, def.get());
        const resbuf* dwidth = mvl_entassoc(41, def.get());
        if (strcasecmp(defTag, tagText) != 0 || !dprompt || !dwidth) continue;
        prompt = dprompt->resval.str ? dprompt->resval.str : "";
        defWidth = dwidth->resval.real;
        defAt[0] = walk[0];
        defAt[1] = walk[1];
        defStarted = true;
        found = true;
        break;
      }
    }
    // Without a matching definition there is no prompt, so the attribute keeps its value.
    if (!found) continue;
    const int16_t attFlags = flags->resval.i16;
    // Bit 8 marks a preset attribute, which is not asked; bit 4 one to be verified, which is asked
    // twice. Flags of 4 give 2 questions, 0 gives 1 and 12 gives none.
    const int asks = (attFlags & 8) ? 0 : (attFlags & 4) ? 2 : 1;
    const double formerWidth = width->resval.real;
    bool changedValue = false;
    for (int k = 0; k < asks; ++k) {
      if (met) *met = 1;
      if (noPrompt) continue;
      char answer[512] = "";
      // Read anew in each round, so the second question of a verified attribute offers the first
      // answer as its default.
      const std::string currentValue = value->resval.str ? value->resval.str : "";
      const int16_t a = mvl_getstring(answer, prompt.c_str(), nullptr, currentValue.c_str(), 0, 1, 0);
      if (a == RTCAN) return RTCAN;
      if (a != RTSTR && a != RTNONE) return 0;
      if (a == RTSTR && currentValue != answer) {
        mvl_strtrim(answer);
        char* copy = mvl_strdup(answer);
        if (!copy) return 0;
        // The old text is freed only once the copy exists, so the list still holds a valid string
        // if the copy fails.
        mvl_free(value->resval.str);
        value->resval.str = copy;
        changedValue = true;
      }
    }
    if (noPrompt) continue;
    // The fitting may replace the list, so the chain lets go of it and takes back whatever pointer
    // comes out.
    resbuf* cell = attribute.release();
    const int fitted = mvl_txcorr(&cell, fieldWidth, defWidth);
    attribute.reset(cell);
    if (!fitted) return 0;
    const resbuf* newWidth = mvl_entassoc(41, attribute.get());
    // A width change counts above 0.00001: from 1.0 to 0.85 is written, a mere rounding difference
    // is not.
    if (changedValue || (newWidth && std::fabs(newWidth->resval.real - formerWidth) > 0.00001)) {
      if (mvl_entmod(attribute.get()) != RTNORM) return 0;
      written = true;
    }
    if (kvedUsrBrk()) return 0;
  }
  // Changed attributes show on the screen once their main entity is updated, so one update after
  // the loop covers them all.
  if (written && kvdbEntUpd(reference) != RTNORM) return 0;
  return 1;
}

}  // extern "C"
