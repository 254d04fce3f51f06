// The data of item numbers made by older releases (see item_numbers.h) and the snap at an item
// number's start point; the script function mvlzi_read_xdata is in item_numbers_script.cpp.
#include "korvm/texts/item_numbers.h"

#include <cmath>
#include <cstring>
#include <string>

#include "korvane/db/kvdb.h"
#include "korvane/ed/input/kved_input.h"
#include "korvane/ed/input/kved_osnap.h"
#include "korvane/ed/kved_commands.h"
#include "korvm/base/block_attr_helpers.h"
#include "korvm/base/command_bracket.h"
#include "korvm/base/entity_access.h"
#include "korvm/base/late_bound.h"
#include "korvm/base/matrix.h"
#include "korvm/base/rb_list.h"
#include "korvm/base/save_items.h"
#include "korvm/base/xdata.h"
#include "korvm/blocks/ecs_conversions.h"
#include "korvm/input/prompts.h"
#include "mavren/mvl_heap.h"

namespace {

// Stands in when a caller passes no matrix, so that stored points go through the world to UCS step
// alone.
const double kIdentity[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};

// The start values of a record; members not set here are zero. The text pointers and the point
// list start null, so mvl_zi_data_free can be called on a copy that was never filled.
const mvl_zi_data kTemplate = [] {
  mvl_zi_data t{};
  t.size = sizeof t;
  // Points at a literal, and mvl_zi_data_free leaves this member alone. The layer names are
  // different: they are heap copies owned by the record.
  t.appl = "MVLHINW";
  t.headtype = 999;
  t.endtype = 999;
  t.zicir = -999;
  t.txthoe = -1;
  return t;
}();

// An entity name is a pair of words, and both being zero means no entity.
bool isSet(const kds_name name) { return name[0] || name[1]; }

void copyName(kds_name to, const kds_name from) {
  to[0] = from[0];
  to[1] = from[1];
}

void copyPoint(double to[3], const double from[3]) { std::memcpy(to, from, 3 * sizeof(double)); }

// The values of an application (base name, suffix "13") of the entity; false when they cannot
// be read (a missing entity among them). No data: true with an empty chain.
bool readApp(const kds_name entity, const char* name, KvRbChain& values) {
  MvlXdataRequest request{};
  copyName(request.entity, entity);
  // The length must stay below the buffer size, since strcpy also writes the terminating zero.
  if (std::strlen(name) >= sizeof request.name) return false;
  std::strcpy(request.name, name);
  std::strcpy(request.suffix, "13");
  const int read = mvl_rxdata(&request, 1, nullptr);
  // Takes over the request's list so that it is released on return, whatever the read gave. The
  // values go to the caller's chain instead.
  KvRbChain list(request.list);
  values.reset(request.values);
  return read == 1;
}

// The entity a handle names, when it exists and is not erased.
bool entityOfHandle(const resbuf* value, kds_name out) {
  // Cleared first, so that a value that is no handle leaves no old name behind. Callers such as
  // readDock ignore the result and rely on the zero name.
  out[0] = out[1] = 0;
  if (!value || kvutCodeKind(value->restype) != KvRbKind::Handle || !value->resval.str) return false;
  int erased = 0;
  if (kvdbHandEnt(value->resval.str, out) != RTNORM || mvl_ele_is_erased(out, &erased) != 1 || erased) {
    // The lookup may already have written a name here, for example that of an erased entity, so it
    // is cleared again.
    out[0] = out[1] = 0;
    return false;
  }
  return true;
}

// The entity's type name from group 0, or an empty string when the entity gives no list or no such
// group. readXdata takes the empty string as an unreadable entity.
std::string typeOf(const kds_name entity) {
  KvRbChain list(mvl_entget(entity));
  for (const resbuf* rb = list.get(); rb; rb = rb->next)
    if (rb->restype == 0 && rb->resval.str) return rb->resval.str;
  return {};
}

// The value of a key in a run of pairs; null when the key is not there.
const resbuf* valueOf(const resbuf* values, const char* key) {
  for (const resbuf* rb = values; rb && rb->next; rb = rb->next)
    if (rb->restype == 1000 && rb->resval.str) {
      if (std::strcmp(rb->resval.str, key) == 0) return rb->next;
      // Without this step a text value that looks like a key would match. In the run "TEXTLAYER",
      // "TYPE", "TYPE", 5 a search for "TYPE" skips the second element as a value, matches the
      // third and returns the fourth, 5.
      rb = rb->next;  // the value is no key
    }
  return nullptr;
}

bool isPoint(const resbuf* value) { return value && kvutCodeKind(value->restype) == KvRbKind::Point; }

// A point of the data: the matrix, then from the world into the UCS.
bool takePoint(const double matrix[4][4], const resbuf* value, double out[3]) {
  return mvl_ucs_ucs_trans(matrix, value->resval.point, out) == 1;
}

// The block reference that owns an attribute: the walk to its SEQEND, whose owner it is.
bool ownerOfAttribute(kds_name entity) {
  // The walk uses its own copy, so the caller's name changes only once the owner is found.
  kds_name at = {entity[0], entity[1]};
  // The step limit ends the walk even if the chain of entities never comes to a SEQEND.
  for (int guard = 0; guard < 100000; ++guard) {
    kds_name next = {0, 0};
    if (mvl_entnext(at, next) != 1) return false;
    const std::string type = typeOf(next);
    if (type == "SEQEND") {
      KvRbChain list(mvl_entget(next));
      for (const resbuf* rb = list.get(); rb; rb = rb->next)
        if (rb->restype == -2) {
          copyName(entity, rb->resval.name);
          return true;
        }
      return false;
    }
    // Attributes follow each other up to the SEQEND, so another type means that this is not such a
    // sequence.
    if (type != "ATTRIB") return false;
    copyName(at, next);
  }
  return false;
}

bool setText(char*& field, const resbuf* value) {
  // A value without a string keeps the current text and does not count as a failure.
  if (!value->resval.str) return true;
  // The copy is made before the old text is freed, so the field stays valid when memory runs out,
  // and a repeated key replaces the text without a leak.
  char* copy = mvl_strdup(value->resval.str);
  if (!copy) return false;
  mvl_free(field);
  field = copy;
  return true;
}

// One pair into the record; false when its value fails. A value of another kind than its key
// wants is passed over, as unknown keys are.
bool takePair(mvl_zi_data& r, const char* key, const resbuf* value, const double matrix[4][4], KvRbAppender& points,
              bool& taken) {
  const KvRbKind kind = kvutCodeKind(value->restype);
  struct Short {
    const char* key;
    int16_t mvl_zi_data::*field;
  };
  static const Short kShorts[] = {{"TYPE", &mvl_zi_data::type},
                                  {"ISDIMLEADER", &mvl_zi_data::isdimleader},
                                  {"HEADTYPE", &mvl_zi_data::headtype},
                                  {"ENDTYPE", &mvl_zi_data::endtype},
                                  {"TEXTVERHOR", &mvl_zi_data::textverhor},
                                  {"OBJ_USEPSTA", &mvl_zi_data::obj_usepsta},
                                  {"OBJ_USEPEND", &mvl_zi_data::obj_usepend},
                                  {"DOCKDIREC", &mvl_zi_data::dockdirec}};
  // Assumed for the branches that return early; only a pair that falls through to the end is
  // reported as not taken.
  taken = true;
  for (const Short& s : kShorts)
    if (std::strcmp(key, s.key) == 0) {
      // Leaves only the loop. A "TYPE" key with a real value, for example, then matches no branch
      // below and ends as passed over, with the field unchanged.
      if (kind != KvRbKind::Short) break;
      r.*s.field = value->resval.i16;
      return true;
    }
  if (kind == KvRbKind::Real) {
    if (std::strcmp(key, "MVLZICIR") == 0) return r.zicir = value->resval.real, true;
    if (std::strcmp(key, "TXTHOE") == 0) return r.txthoe = value->resval.real, true;
  }
  if (kind == KvRbKind::Text) {
    if (std::strcmp(key, "ENDLAYER") == 0) return setText(r.endlayer, value);
    if (std::strcmp(key, "TEXTLAYER") == 0) return setText(r.textlayer, value);
  }
  if (kind == KvRbKind::Point) {
    struct Point {
      const char* key;
      double (mvl_zi_data::*field)[3];
    };
    static const Point kPoints[] = {{"PSTA", &mvl_zi_data::psta},
                                    {"DOCKPOINT", &mvl_zi_data::dockpoint},
                                    {"BALLONFIRSTCTR", &mvl_zi_data::balloon1},
                                    {"BALLONSECONDCTR", &mvl_zi_data::balloon2}};
    for (const Point& p : kPoints)
      if (std::strcmp(key, p.key) == 0) {
        if (!takePoint(matrix, value, r.*p.field)) return false;
        // The coordinates alone cannot show whether a point was stored, since the template's zeros
        // are also a valid point.
        if (p.field == &mvl_zi_data::dockpoint) r.has_dockpoint = 1;
        return true;
      }
    // This key may occur many times: each vertex is added to the list in stored order, while for
    // the single fields the last pair wins.
    if (std::strcmp(key, "PVERTEX") == 0) {
      double p[3];
      return takePoint(matrix, value, p) && points.append(kvutBuildList(RT3DPOINT, p, RTNONE));
    }
    // A direction, so it takes the matrix and the UCS step through the vector calls and not
    // through takePoint.
    if (std::strcmp(key, "BALLOONRADVEC") == 0) {
      double moved[3];
      return mvl_mat_x_vec(matrix, value->resval.point, moved) == 1 && mvl_wcs2ucs_vec(r.balloon_radvec, moved) == 1;
    }
    // The coordinate system the item number was made in, as stored.
    if (std::strcmp(key, "UCSORG") == 0) return copyPoint(r.ucsorg, value->resval.point), true;
    if (std::strcmp(key, "UCSXDIR") == 0) return copyPoint(r.ucsxdir, value->resval.point), true;
    if (std::strcmp(key, "UCSYDIR") == 0) return copyPoint(r.ucsydir, value->resval.point), true;
  }
  if (kind == KvRbKind::Handle) {
    if (std::strcmp(key, "INSERTHANDLE") == 0) return entityOfHandle(value, r.insert);
    // A text that is an attribute is replaced by its block reference, so r.text then names the
    // entity that owns the attribute. If no owner is found, the value fails.
    if (std::strcmp(key, "TEXTHANDLE") == 0)
      return entityOfHandle(value, r.text) && (typeOf(r.text) != "ATTRIB" || ownerOfAttribute(r.text));
    // The comma drops the result: a missing second text leaves a zero name and the read goes on,
    // unlike the two handles above.
    if (std::strcmp(key, "TEXT2HANDLE") == 0) return entityOfHandle(value, r.text2), true;
    // The leader is the entity whose data is read.
    if (std::strcmp(key, "LEADERHANDLE") == 0) return true;
  }
  taken = false;
  return true;
}

// The first element of a docking application of the entity as the neighbour; false when the
// data cannot be read.
bool readDock(const kds_name entity, const char* app, kds_name out) {
  KvRbChain values;
  if (!readApp(entity, app, values)) return false;
  // The result is dropped on purpose: no data, a first element that is no handle, or an erased
  // neighbour all give a zero name, which means no neighbour.
  entityOfHandle(values.get(), out);
  return true;
}

// Makes the stored coordinate system current ("_.UCS" "_3"), when all of it is stored.
bool setStoredUcs(const resbuf* values) {
  const resbuf* stored[3] = {valueOf(values, "UCSORG"), valueOf(values, "UCSXDIR"), valueOf(values, "UCSYDIR")};
  double origin[3], x[3], y[3];
  // The stored values are in world coordinates, but the command below reads its points in the
  // current UCS, so they are converted first.
  if (isPoint(stored[0]) && mvl_wcs2ucs(origin, stored[0]->resval.point) != 1) return false;
  if (isPoint(stored[1]) && mvl_wcs2ucs_vec(x, stored[1]->resval.point) != 1) return false;
  if (isPoint(stored[2]) && mvl_wcs2ucs_vec(y, stored[2]->resval.point) != 1) return false;
  // An incomplete system is no error; the current UCS stays. This return also keeps the arrays
  // from being used when they were not filled.
  if (!isPoint(stored[0]) || !isPoint(stored[1]) || !isPoint(stored[2])) return true;
  // The command wants points, not directions, so each axis is added to the origin. With origin
  // (10,5,0) and x axis (0,1,0) the point on the axis is (10,6,0).
  const double onX[3] = {origin[0] + x[0], origin[1] + x[1], origin[2] + x[2]};
  const double inPlane[3] = {origin[0] + y[0], origin[1] + y[1], origin[2] + y[2]};
  if (!mvl_svcom()) return false;
  const int st = kvedCommand(RTSTR, "_.UCS", RTSTR, "_3", RT3DPOINT, origin, RT3DPOINT, onX, RT3DPOINT, inPlane,
                             RTNONE);
  // Closes the bracket opened by mvl_svcom before the status is looked at, so a failed command is
  // closed too.
  mvl_uncom();
  return st == RTNORM;
}

// Returns 1 when everything was read, 0 when item number data was found but could not be read in
// full, and -1 when no key was found. The count in keys decides between the last two.
int readXdata(mvl_zi_data& r, const kds_name entity, const double matrix[4][4], int16_t readUcs) {
  copyName(r.leader, entity);
  const char* appl = r.appl && *r.appl ? r.appl : "MVLHINW";
  int keys = 0;
  const std::string type = typeOf(entity);
  if (type.empty()) return -1;
  // A polyline is taken as the leader itself. Another entity must carry data of its own; its
  // LEADERHANDLE leads to the leader, and without that key its own data is read below.
  if (type != "POLYLINE" && type != "LWPOLYLINE") {
    KvRbChain own;
    if (!readApp(entity, appl, own) || !own) return -1;
    if (const resbuf* leader = valueOf(own.get(), "LEADERHANDLE")) {
      // Counted before the lookup, so that from here on a failure gives 0 and not -1.
      ++keys;
      if (!entityOfHandle(leader, r.leader)) return 0;
    }
  }
  KvRbChain values;
  if (!readApp(r.leader, appl, values) || !values) return keys ? 0 : -1;
  // Must come before the values are read, because takePoint converts into the UCS that is current
  // at that moment.
  if (readUcs && !setStoredUcs(values.get())) return keys ? 0 : -1;
  int read = 0;
  const int walked = mvl_zi_read_values(&r, values.get(), matrix, &read);
  keys += read;
  // Tested before the walk's result: if the very first known pair fails and there was no
  // LEADERHANDLE, the count is still 0 and the answer is -1.
  if (!keys) return -1;
  if (!walked) return 0;
  if (!isSet(r.text) && !isSet(r.insert)) return 1;
  // The neighbours are read from the block reference if there is one, otherwise from the text.
  // With neither, the record is complete without them.
  const kds_name& holder = isSet(r.insert) ? r.insert : r.text;
  return readDock(holder, "MVLDOCKSUCC", r.docksucc) && readDock(holder, "MVLDOCKPRE", r.dockpre) ? 1 : 0;
}
}  // namespace

extern "C" {

const mvl_zi_data* mvl_zi_data_template(void) { return &kTemplate; }

// Releases what the record owns but not the record itself. The pointers are set to null, so a
// second call does nothing.
void mvl_zi_data_free(mvl_zi_data* record) {
  if (!record) return;
  mvl_free(record->endlayer);
  mvl_free(record->textlayer);
  record->endlayer = record->textlayer = nullptr;
  // The chain takes the list over and frees it at the end of the function.
  KvRbChain points(record->points);
  record->points = nullptr;
}

int mvl_zi_read_values(mvl_zi_data* record, const resbuf* values, const double matrix[4][4], int* keys) {
  if (keys) *keys = 0;
  if (!record) return 0;
  try {
    if (!matrix) matrix = kIdentity;
    KvRbAppender points(record->points);
    for (const resbuf* rb = values; rb && rb->next; rb = rb->next) {
      if (rb->restype != 1000 || !rb->resval.str) continue;
      const char* key = rb->resval.str;
      // Moves on to the value, and the loop's own step then reaches the next key. A pair passed
      // over is therefore skipped as a whole.
      rb = rb->next;
      bool taken = false;
      // Stops at the first failing value. The fields filled by earlier pairs stay in the record,
      // and keys holds their count.
      if (!takePair(*record, key, rb, matrix, points, taken)) return 0;
      if (taken && keys) ++*keys;
    }
    return 1;
  } catch (...) {
    // No exception may leave through the C interface, so one thrown on the way, such as by a
    // string running out of memory, becomes a plain failure.
    return 0;
  }
}

int mvl_zi_read_xdata(mvl_zi_data* record, const kds_name entity, const double matrix[4][4], int16_t readUcs) {
  // A missing record or a zero entity name gives the same answer as an entity without data.
  if (!record || !entity || !isSet(entity)) return -1;
  try {
    return readXdata(*record, entity, matrix ? matrix : kIdentity, readUcs);
  } catch (...) {
    return 0;
  }
}

int mvl_zi_entity_bei_startpunkt(double point[3], int* found) {
  if (found) *found = 0;
  if (!point) return 0;
  try {
    int16_t aperture = 0;
    // The old aperture is kept so that it can be put back at the end.
    if (!mvl_getvar_short("APERTURE", &aperture) || !mvl_setvar_short("APERTURE", 3)) return 0;
    const char* key = nullptr;
    MvlLayerRequest layer{};
    layer.flags = 8194;
    // A failed layer step is only noted here, not returned, so that control still reaches the line
    // that restores the aperture.
    bool ok = mvl_layhtc(&key) == 1 && key;
    layer.name = key;
    ok = ok && mvl_layer(&layer) == 1;
    if (ok) {
      double snapped[3];
      const bool hit = kvedOsnap(point, "_NEA", snapped) == RTNORM;
      // The caller's point changes only on a hit. A miss is no failure: the function can still
      // return 1, with found at 0.
      if (hit) copyPoint(point, snapped);
      if (found) *found = hit ? 1 : 0;
    }
    // The restore stands first in the condition, so it also runs when ok is false.
    return mvl_setvar_short("APERTURE", aperture) && ok ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

}  // extern "C"
