// The script function of the item numbers made by older releases: mvlzi_read_xdata.
#include <cstring>

#include "korvane/db/kvdb.h"
#include "korvm/app/command_registry.h"
#include "korvm/base/getargs.h"
#include "korvm/base/matrix.h"
#include "korvm/base/rb_list.h"
#include "korvm/base/script_call.h"
#include "korvm/input/prompts.h"
#include "korvm/texts/item_numbers.h"
#include "mavren/mvl_heap.h"

namespace {

// Answers the script function mvlzi_read_xdata with the stored data of one old item number as a
// list of keyed sublists. The entity comes from a pick when "SELECT" is set, otherwise from
// "ENAME" with an optional "MATRIX"; mvl_zi_read_xdata then fills a record that starts as a copy
// of the template. buildAnswer turns the record into sublists through the add helpers, which share
// one appender and report failure as false. The record is released before the answer goes back, so
// the answer must hold copies.
bool isSet(const kds_name name) { return name[0] || name[1]; }

// Writes ("KEY" value) as open bracket, key, value, close bracket. A null value means that its
// list could not be built; it ends the pair before the bracket is opened.
bool addPair(KvRbAppender& out, const char* key, resbuf* value) {
  if (!value) return false;
  return out.append(kvutBuildList(RTLB, RTSTR, key, RTNONE)) && out.append(value) && out.add(RTLE);
}

bool addPoint(KvRbAppender& out, const char* key, const double p[3]) {
  return addPair(out, key, kvutBuildList(RT3DPOINT, p, RTNONE));
}
// The cast matches the argument list of kvutBuildList, which is variadic: a short arrives there as
// an int.
bool addShort(KvRbAppender& out, const char* key, int16_t v) {
  return addPair(out, key, kvutBuildList(RTSHORT, static_cast<int>(v), RTNONE));
}
bool addFlag(KvRbAppender& out, const char* key, int16_t v) {
  return addPair(out, key, kvutBuildList(v ? RTT : RTNIL, RTNONE));
}
bool addReal(KvRbAppender& out, const char* key, double v) { return addPair(out, key, kvutBuildList(RTREAL, v, RTNONE)); }
// A null name writes nothing and still counts as success, so an item number without, say, a second
// text does not stop the chain of calls in buildAnswer.
bool addName(KvRbAppender& out, const char* key, const kds_name e) {
  return !isSet(e) || addPair(out, key, kvutBuildList(RTENAME, e, RTNONE));
}
bool addText(KvRbAppender& out, const char* key, const char* text) {
  return !text || addPair(out, key, kvutBuildList(RTSTR, text, RTNONE));
}

bool buildAnswer(const mvl_zi_data& r, KvRbChain& answer) {
  KvRbAppender out(answer);
  // The chain stops at the first failure, and its order is the order of the keys in the answer. A
  // text height of -1 is the template's "none" and leaves "TXTHOE" out.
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
  // The direction is written with the docking point or not at all.
  if (ok && r.has_dockpoint) ok = addPoint(out, "DOCKPOINT", r.dockpoint) && addShort(out, "DOCKDIREC", r.dockdirec);
  ok = ok && addName(out, "DOCKSUCC", r.docksucc) && addName(out, "DOCKPRE", r.dockpre);
  // The balloons by the end type; none with a radius of 0.
  const double radius = std::hypot(r.balloon_radvec[0], r.balloon_radvec[1], r.balloon_radvec[2]);
  // Compared within the geometry library's tolerance, so centres that differ by rounding alone
  // count as one balloon.
  const bool twoCentres = !KvGePoint3d(r.balloon1).isEqualTo(KvGePoint3d(r.balloon2));
  // End type 11 with centres (0,0,0) and (10,0,0) gives 2, with equal centres 1. Other types, the
  // template's 999 among them, give 0 and no balloon keys. The radius is the length of the stored
  // vector: (3,4,0) gives 5.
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
    // The integer is read from the value union before the real overwrites it; the type code
    // changes last, because it tells which member holds the number.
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
  // Without an argument s is 3 and passes the check below, but the entity then stays null and the
  // call ends as an error.
  const short s = !arg
                      ? 3
                      : mvl_init_getassocargs(&failKey, &arg, "SELECT", kKeyOptFlag, &select, "SELECTMSG",
                                              RTSTR + kArgOptionalOrNil, &message, "ENAME", RTENAME + kArgOptionalOrNil,
                                              entity, "MATRIX", kKeyOptListOrNil, matrixList.out(), "READ_UCS",
                                              kKeyOptFlag, &readUcs, "APPL", RTSTR + kArgOptionalOrNil, &appl, nullptr);
  if (s != 1 && s != 2 && s != 3) return mvl_returnrserr();
  double matrix[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
  mvl_zi_data r = *mvl_zi_data_template();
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
    // The chains take over the pick's lists here, ahead of the returns below, so that a cancelled
    // or empty pick releases them too.
    KvRbChain entityList(pick.entityList), containers(pick.containers);
    if (picked == RTCAN) {
      mvl_retnil();
      return mvl_returnrscan();
    }
    if (picked != 1) return mvl_answer_nil();
    entity[0] = pick.picked[0];
    entity[1] = pick.picked[1];
    // The matrix of the pick replaces the identity; a "MATRIX" argument is not looked at on this
    // path.
    std::memcpy(matrix, pick.matrix, sizeof matrix);
  } else {
    if (!isSet(entity)) return mvl_returnrserr();
    if (matrixList && matrixList->restype != RTNIL) {
      integersToReals(matrixList.get());
      resbuf* cursor = matrixList.get();
      // A cursor that is not null after the conversion means elements are left over, and such a
      // list is refused.
      if (mvl_resbuf2matrix(&cursor, matrix) != 1 || cursor) return mvl_returnrserr();
    }
  }
  const int read = mvl_zi_read_xdata(&r, entity, matrix, readUcs == 1 ? 1 : 0);
  KvRbChain answer;
  const bool built = read == 1 && buildAnswer(r, answer);
  // Released after buildAnswer, which still reads the record's texts and points, and before the
  // returns, so that a failed or partial read is released as well.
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
// The initialiser registers the function when the module's statics are set up; the flag itself is
// not read.
[[maybe_unused]] const bool s_added = mvl_cmd_add_statics(kFunctions);

}  // namespace
