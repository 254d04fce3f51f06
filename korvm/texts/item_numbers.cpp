// The data of item numbers made by older releases (see item_numbers.h), the script function
// mvlzi_read_xdata and the snap at an item number's start point.
#include "korvm/texts/item_numbers.h"

#include <cmath>
#include <cstring>
#include <string>

#include "korvane/db/kvdb.h"
#include "korvane/ed/input/kved_input.h"
#include "korvane/ed/input/kved_osnap.h"
#include "korvane/ed/kved_commands.h"
#include "korvm/app/command_registry.h"
#include "korvm/base/block_attr_helpers.h"
#include "korvm/base/command_bracket.h"
#include "korvm/base/entity_access.h"
#include "korvm/base/getargs.h"
#include "korvm/base/late_bound.h"
#include "korvm/base/matrix.h"
#include "korvm/base/rb_list.h"
#include "korvm/base/save_items.h"
#include "korvm/base/script_call.h"
#include "korvm/base/xdata.h"
#include "korvm/blocks/ecs_conversions.h"
#include "korvm/input/prompts.h"
#include "mavren/mvl_heap.h"

namespace {

const double kIdentity[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};

const mvl_zi_data kTemplate = [] {
  mvl_zi_data t{};
  t.size = sizeof t;
  t.appl = "MVLHINW";
  t.headtype = 999;
  t.endtype = 999;
  t.zicir = -999;
  t.txthoe = -1;
  return t;
}();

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
  if (std::strlen(name) >= sizeof request.name) return false;
  std::strcpy(request.name, name);
  std::strcpy(request.suffix, "13");
  const int read = mvl_rxdata(&request, 1, nullptr);
  KvRbChain list(request.list);
  values.reset(request.values);
  return read == 1;
}

// The entity a handle names, when it exists and is not erased.
bool entityOfHandle(const resbuf* value, kds_name out) {
  out[0] = out[1] = 0;
  if (!value || kvutCodeKind(value->restype) != KvRbKind::Handle || !value->resval.str) return false;
  int erased = 0;
  if (kvdbHandEnt(value->resval.str, out) != RTNORM || mvl_ele_is_erased(out, &erased) != 1 || erased) {
    out[0] = out[1] = 0;
    return false;
  }
  return true;
}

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
  kds_name at = {entity[0], entity[1]};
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
    if (type != "ATTRIB") return false;
    copyName(at, next);
  }
  return false;
}

bool setText(char*& field, const resbuf* value) {
  if (!value->resval.str) return true;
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
  taken = true;
  for (const Short& s : kShorts)
    if (std::strcmp(key, s.key) == 0) {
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
        if (p.field == &mvl_zi_data::dockpoint) r.has_dockpoint = 1;
        return true;
      }
    if (std::strcmp(key, "PVERTEX") == 0) {
      double p[3];
      return takePoint(matrix, value, p) && points.append(kvutBuildList(RT3DPOINT, p, RTNONE));
    }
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
    if (std::strcmp(key, "TEXTHANDLE") == 0)
      return entityOfHandle(value, r.text) && (typeOf(r.text) != "ATTRIB" || ownerOfAttribute(r.text));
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
  entityOfHandle(values.get(), out);
  return true;
}

// Makes the stored coordinate system current ("_.UCS" "_3"), when all of it is stored.
bool setStoredUcs(const resbuf* values) {
  const resbuf* stored[3] = {valueOf(values, "UCSORG"), valueOf(values, "UCSXDIR"), valueOf(values, "UCSYDIR")};
  double origin[3], x[3], y[3];
  if (isPoint(stored[0]) && mvl_wcs2ucs(origin, stored[0]->resval.point) != 1) return false;
  if (isPoint(stored[1]) && mvl_wcs2ucs_vec(x, stored[1]->resval.point) != 1) return false;
  if (isPoint(stored[2]) && mvl_wcs2ucs_vec(y, stored[2]->resval.point) != 1) return false;
  if (!isPoint(stored[0]) || !isPoint(stored[1]) || !isPoint(stored[2])) return true;
  const double onX[3] = {origin[0] + x[0], origin[1] + x[1], origin[2] + x[2]};
  const double inPlane[3] = {origin[0] + y[0], origin[1] + y[1], origin[2] + y[2]};
  if (!mvl_svcom()) return false;
  const int st = kvedCommand(RTSTR, "_.UCS", RTSTR, "_3", RT3DPOINT, origin, RT3DPOINT, onX, RT3DPOINT, inPlane,
                             RTNONE);
  mvl_uncom();
  return st == RTNORM;
}

int readXdata(mvl_zi_data& r, const kds_name entity, const double matrix[4][4], int16_t readUcs) {
  copyName(r.leader, entity);
  const char* appl = r.appl && *r.appl ? r.appl : "MVLHINW";
  int keys = 0;
  const std::string type = typeOf(entity);
  if (type.empty()) return -1;
  if (type != "POLYLINE" && type != "LWPOLYLINE") {
    KvRbChain own;
    if (!readApp(entity, appl, own) || !own) return -1;
    if (const resbuf* leader = valueOf(own.get(), "LEADERHANDLE")) {
      ++keys;
      if (!entityOfHandle(leader, r.leader)) return 0;
    }
  }
  KvRbChain values;
  if (!readApp(r.leader, appl, values) || !values) return keys ? 0 : -1;
  if (readUcs && !setStoredUcs(values.get())) return keys ? 0 : -1;
  int read = 0;
  const int walked = mvl_zi_read_values(&r, values.get(), matrix, &read);
  keys += read;
  if (!keys) return -1;
  if (!walked) return 0;
  if (!isSet(r.text) && !isSet(r.insert)) return 1;
  const kds_name& holder = isSet(r.insert) ? r.insert : r.text;
  return readDock(holder, "MVLDOCKSUCC", r.docksucc) && readDock(holder, "MVLDOCKPRE", r.dockpre) ? 1 : 0;
}

// ---------------------------------------------------------------------------------------------
// The script function.

bool addPair(KvRbAppender& out, const char* key, resbuf* value) {
  if (!value) return false;
  return out.append(kvutBuildList(RTLB, RTSTR, key, RTNONE)) && out.append(value) && out.add(RTLE);
}

bool addPoint(KvRbAppender& out, const char* key, const double p[3]) {
  return addPair(out, key, kvutBuildList(RT3DPOINT, p, RTNONE));
}
bool addShort(KvRbAppender& out, const char* key, int16_t v) {
  return addPair(out, key, kvutBuildList(RTSHORT, static_cast<int>(v), RTNONE));
}
bool addFlag(KvRbAppender& out, const char* key, int16_t v) {
  return addPair(out, key, kvutBuildList(v ? RTT : RTNIL, RTNONE));
}
bool addReal(KvRbAppender& out, const char* key, double v) { return addPair(out, key, kvutBuildList(RTREAL, v, RTNONE)); }
bool addName(KvRbAppender& out, const char* key, const kds_name e) {
  return !isSet(e) || addPair(out, key, kvutBuildList(RTENAME, e, RTNONE));
}
bool addText(KvRbAppender& out, const char* key, const char* text) {
  return !text || addPair(out, key, kvutBuildList(RTSTR, text, RTNONE));
}

bool buildAnswer(const mvl_zi_data& r, KvRbChain& answer) {
  KvRbAppender out(answer);
  bool ok = addPoint(out, "PSTA", r.psta) && addShort(out, "HEADTYPE", r.headtype) &&
            addShort(out, "ENDTYPE", r.endtype) && addShort(out, "TEXTVERHOR", r.textverhor) &&
            addShort(out, "TYPE", r.type) && addFlag(out, "ISDIMLEADER", r.isdimleader) &&
            addReal(out, "MVLZICIR", r.zicir) && addFlag(out, "OBJ_USEPSTA", r.obj_usepsta) &&
            addFlag(out, "OBJ_USEPEND", r.obj_usepend) && addPoint(out, "UCSORIGN", r.ucsorg) &&
            addPoint(out, "UCSXDIR", r.ucsxdir) && addPoint(out, "UCSYDIR", r.ucsydir) &&
            addName(out, "TEXT_ENAME", r.text) && addName(out, "TEXT2_ENAME", r.text2) &&
            addName(out, "LEADER_ENAME", r.leader) && addName(out, "INSERT_ENAME", r.insert) &&
            addText(out, "ENDLAYER", r.endlayer) && addText(out, "TEXTLAYER", r.textlayer) &&
            (r.txthoe == -1 || addReal(out, "TXTHOE", r.txthoe));
  if (ok && r.has_dockpoint) ok = addPoint(out, "DOCKPOINT", r.dockpoint) && addShort(out, "DOCKDIREC", r.dockdirec);
  ok = ok && addName(out, "DOCKSUCC", r.docksucc) && addName(out, "DOCKPRE", r.dockpre);
  // The balloons by the end type; none with a radius of 0.
  const double radius = std::hypot(r.balloon_radvec[0], r.balloon_radvec[1], r.balloon_radvec[2]);
  const bool twoCentres = !KvGePoint3d(r.balloon1).isEqualTo(KvGePoint3d(r.balloon2));
  const int balloons = r.endtype == 3 ? 1 : r.endtype == 5 ? 2 : r.endtype == 11 ? (twoCentres ? 2 : 1) : 0;
  if (ok && balloons && radius != 0) {
    ok = addPoint(out, "FIRST_BALLOON_CTR", r.balloon1) &&
         (balloons == 1 || addPoint(out, "SECOND_BALLOON_CTR", r.balloon2)) && addReal(out, "BALLONRADIUS", radius);
  }
  // ("PTLIS" point ...)
  ok = ok && out.append(kvutBuildList(RTLB, RTSTR, "PTLIS", RTNONE)) &&
       (!r.points || out.append(mvl_copylist(r.points, nullptr))) && out.add(RTLE);
  return ok;
}

// Integers of a matrix list as reals, so that ((1 0 0 0) ...) reads as well.
void integersToReals(resbuf* list) {
  for (resbuf* rb = list; rb; rb = rb->next) {
    if (rb->restype == RTSHORT) rb->resval.real = rb->resval.i16;
    else if (rb->restype == RTLONG) rb->resval.real = rb->resval.i32;
    else continue;
    rb->restype = RTREAL;
  }
}

// (mvlzi_read_xdata [(("SELECT" T) ("SELECTMSG" s) ("ENAME" e) ("MATRIX" m) ("READ_UCS" T) ("APPL" s))])
int lispReadXdata() {
  mvl_set_mvl_trace(1);
  resbuf* arg = mvl_getargs();
  int16_t select = -1, readUcs = -1;
  const char* message = nullptr;
  const char* appl = nullptr;
  kds_name entity = {0, 0};
  KvRbChain matrixList;
  const char* failKey = nullptr;
  const short s = !arg ? 3
                       : mvl_init_getassocargs(&failKey, &arg, "SELECT", 8200, &select, "SELECTMSG", RTSTR + 600,
                                               &message, "ENAME", RTENAME + 600, entity, "MATRIX", 7600,
                                               matrixList.out(), "READ_UCS", 8200, &readUcs, "APPL", RTSTR + 600,
                                               &appl, nullptr);
  if (s != 1 && s != 2 && s != 3) return mvl_returnrserr();
  double matrix[4][4];
  std::memcpy(matrix, kIdentity, sizeof matrix);
  mvl_zi_data r = kTemplate;
  if (appl && *appl) r.appl = appl;
  if (select == 1) {
    MvlSelRequest pick;
    static const char* const kInserts[] = {"INSERT", nullptr};
    pick.prompt = message ? message : "\nSelect existing item number (must be created with version 13 or 14):";
    pick.obj1 = kInserts;
    pick.mode = 'e';
    pick.empty = 1;
    pick.appl = r.appl;
    pick.ver = "13";
    const int picked = mvl_sel(&pick);
    mvl_free(pick.inputText);
    KvRbChain entityList(pick.entityList), containers(pick.containers);
    if (picked == RTCAN) {
      mvl_retnil();
      return mvl_returnrscan();
    }
    if (picked != 1) return mvl_answer_nil();
    copyName(entity, pick.picked);
    std::memcpy(matrix, pick.matrix, sizeof matrix);
  } else {
    if (!isSet(entity)) return mvl_returnrserr();
    if (matrixList && matrixList->restype != RTNIL) {
      integersToReals(matrixList.get());
      resbuf* cursor = matrixList.get();
      if (mvl_resbuf2matrix(&cursor, matrix) != 1 || cursor) return mvl_returnrserr();
    }
  }
  const int read = mvl_zi_read_xdata(&r, entity, matrix, readUcs == 1 ? 1 : 0);
  KvRbChain answer;
  const bool built = read == 1 && buildAnswer(r, answer);
  mvl_zi_data_free(&r);
  if (read == -1) return mvl_answer_nil();
  if (!built) {
    mvl_retnil();
    return mvl_returnrserr();
  }
  return mvl_answer_list(answer);
}

const mvl_cmd_descriptor kFunctions[] = {
    {"mvlzi_read_xdata", MVL_CMD_LISPFUNC, mvl_guarded<lispReadXdata>},
};
[[maybe_unused]] const bool s_added = mvl_cmd_add_statics(kFunctions);

}  // namespace

extern "C" {

const mvl_zi_data* mvl_zi_data_template(void) { return &kTemplate; }

void mvl_zi_data_free(mvl_zi_data* record) {
  if (!record) return;
  mvl_free(record->endlayer);
  mvl_free(record->textlayer);
  record->endlayer = record->textlayer = nullptr;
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
      rb = rb->next;
      bool taken = false;
      if (!takePair(*record, key, rb, matrix, points, taken)) return 0;
      if (taken && keys) ++*keys;
    }
    return 1;
  } catch (...) {
    return 0;
  }
}

int mvl_zi_read_xdata(mvl_zi_data* record, const kds_name entity, const double matrix[4][4], int16_t readUcs) {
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
    if (!mvl_getvar_short("APERTURE", &aperture) || !mvl_setvar_short("APERTURE", 3)) return 0;
    const char* key = nullptr;
    MvlLayerRequest layer{};
    layer.flags = 8194;
    bool ok = mvl_layhtc(&key) == 1 && key;
    layer.name = key;
    ok = ok && mvl_layer(&layer) == 1;
    if (ok) {
      double snapped[3];
      const bool hit = kvedOsnap(point, "_NEA", snapped) == RTNORM;
      if (hit) copyPoint(point, snapped);
      if (found) *found = hit ? 1 : 0;
    }
    return mvl_setvar_short("APERTURE", aperture) && ok ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

}  // extern "C"
