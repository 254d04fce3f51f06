// The script face of the command wrappers: mvlerase, mvlexplode, mvlrotcmd, mvlcopy,
// mvlwblock, mvlblock, mvlinsert and mvlarraycmd, each a keyword-tagged argument list over a wrapper's record.
#include <cctype>
#include <cstring>
#include <string>

#include "korvane/db/kvdb.h"
#include "korvane/ed/input/kved_input.h"
#include "korvane/ed/kved.h"
#include "korvm/app/command_registry.h"
#include "korvm/base/command_bracket.h"
#include "korvm/base/getargs.h"
#include "korvm/base/rb_list.h"
#include "korvm/base/script_call.h"
#include "korvm/base/selection.h"
#include "korvm/blocks/array_wrapper.h"
#include "korvm/blocks/command_wrappers.h"
#include "korvm/blocks/copy_wrapper.h"
#include "korvm/input/selection_sets.h"

namespace {

// Reads script arguments, checks them, hands them to the command wrappers and turns the outcome
// into a script value. Six of the eight entry functions let mvl_init_getassocargs sort the keyword
// lists into a request record, locals or chains; erase and explode take one bare value. Values
// that need checking or converting then pass through the small helpers here, and the record keeps
// plain pointers to some of the results, so those locals must live until the wrapper returns.
// Erase, rotate, copy, the two block writers and insert run inside a OneStep. The table at the end
// makes the functions callable by name.
bool point(const resbuf* v, double out[3]) {
  if (!v || (v->restype != RT3DPOINT && v->restype != RTPOINT)) return false;
  std::memcpy(out, v->resval.point, sizeof(double) * 3);
  if (v->restype == RTPOINT) out[2] = 0;
  return true;
}

bool number(const resbuf* v, double& out) {
  // A value followed by another is turned down, so a two-element list cannot pass as a number. On
  // false, out keeps what it held, which lets callers preset a default.
  if (!v || v->next) return false;
  if (v->restype == RTREAL) out = v->resval.real;
  else if (v->restype == RTSHORT) out = v->resval.i16;
  else if (v->restype == RTLONG) out = v->resval.i32;
  else return false;
  return true;
}

// The letters of "INPUT_MAN" (any case) that are set.
bool letter(const char* letters, char c) {
  // Only the text is folded to upper case, so c must be given as a capital. A null text counts as
  // having no letters.
  for (const char* p = letters ? letters : ""; *p; ++p)
    if (std::toupper(static_cast<unsigned char>(*p)) == c) return true;
  return false;
}

// The interactive-input flags of WBLOCK (with the file) and BLOCK.
uint8_t wrapFlags(const char* letters, bool file) {
  // Order, repeats and unknown letters don't matter: "sib" sets the block, base and set flags. An
  // F counts only when file is true.
  uint8_t flags = 0;
  if (letter(letters, 'B')) flags |= MVL_WRAP_ASK_BLOCK;
  if (letter(letters, 'I')) flags |= MVL_WRAP_ASK_BASE;
  if (letter(letters, 'S')) flags |= MVL_WRAP_ASK_SET;
  if (file && letter(letters, 'F')) flags |= MVL_WRAP_ASK_FILE;
  return flags;
}

// Copies a text into a record's buffer; false when it does not fit.
bool copyText(char* out, size_t size, const char* text) {
  // Without a text the buffer stays as the record set it up, and that counts as success.
  if (!text) return true;
  // The comparison is >= because strcpy also writes the terminator: a buffer of 32 bytes takes at
  // most 31 characters.
  if (std::strlen(text) >= size) return false;
  std::strcpy(out, text);
  return true;
}

// One save level around a wrapper's whole work, so that its commands make one undo step (the
// wrapper's own levels nest inside it) and the values the user had are the saved ones.
class OneStep {
 public:
  // Remembers whether the level was really opened, so that the destructor does not close one that
  // belongs to somebody else.
  OneStep() : m_open(mvl_save(1) == 1) {}
  ~OneStep() {
    if (m_open) mvl_unsave(1);
  }
  // A copy would close the same level a second time.
  OneStep(const OneStep&) = delete;
  OneStep& operator=(const OneStep&) = delete;

 private:
  bool m_open;
};

// The answer to malformed arguments: nil is set as the value first, then the error status becomes
// the function's return.
int refused() {
  mvl_retnil();
  return mvl_returnrserr();
}

// Only status 1 gives T; 0, negative and other codes all give nil.
int answerStatus(int status) { return status == 1 ? mvl_answer_t() : mvl_answer_nil(); }

int lispErase() {
  const resbuf* arg = mvl_getargs();
  // The argument checks come before OneStep, so a refused call opens no save level.
  if (arg && arg->next) return refused();
  if (arg && arg->restype != RTENAME && arg->restype != RTPICKS && arg->restype != RTNIL) return refused();
  OneStep step;
  // A missing argument and an explicit nil both reach mvl_erase as a null pointer.
  return answerStatus(mvl_erase(arg && arg->restype != RTNIL ? arg : nullptr));
}

int lispExplode() {
  const resbuf* arg = mvl_getargs();
  if (!arg || arg->next) return mvl_answer_nil();
  // Starts as a failure, so that an argument which is neither an entity name nor a selection set
  // falls through to nil.
  int st = RTERROR;
  if (arg->restype == RTENAME) {
    st = kvedCommand(RTSTR, "_.explode", RTENAME, arg->resval.name, RTSTR, "", RTNONE);
  } else if (arg->restype == RTPICKS) {
    int32_t n = 0;
    // An empty set, or one whose length cannot be read, is answered here without starting the
    // command.
    if (kvedSSLength(arg->resval.name, &n) != RTNORM || n < 1) return mvl_answer_nil();
    st = kvedCommand(RTSTR, "_.explode", RTPICKS, arg->resval.name, RTSTR, "", RTNONE);
  }
  return st == RTNORM ? mvl_answer_t() : mvl_answer_nil();
}

int lispRotcmd() {
  resbuf* arg = mvl_getargs();
  MvlRotcmdRequest r;
  KvRbChain base;
  const char* failKey = nullptr;
  const short parsed = mvl_init_getassocargs(&failKey, &arg, "SS", RTPICKS + kArgOptionalOrNil, r.set, "BASEPT",
                                             kKeyOptListOrNil, base.out(), nullptr);
  if (parsed != 1 && parsed != 2 && parsed != 3) return refused();
  // Declared outside the if because r.basePoint keeps its address until mvl_rotcmd has run.
  double at[3];
  if (base) {
    if (!point(base.get(), at)) return refused();
    r.basePoint = at;
  }
  // Both halves of the name are zero when no set was given; that is answered with nil, not treated
  // as an error.
  if (!r.set[0] && !r.set[1]) return mvl_answer_nil();
  OneStep step;
  return answerStatus(mvl_rotcmd(&r));
}

// The points of a DESTPT value: one point, or a list of them.
bool destinations(const resbuf* v, KvRbChain& out) {
  KvRbAppender add(out);
  double p[3];
  // A lone point must be the whole value. A point with something after it falls through to the
  // list test and fails there, as it does not begin with RTLB.
  if (point(v, p) && !v->next) {
    resbuf* rb = add.add(RT3DPOINT);
    if (!rb) return false;
    std::memcpy(rb->resval.point, p, sizeof p);
    return true;
  }
  if (!v || v->restype != RTLB) return false;
  // Stops at the first closing bracket or at the chain's end. An empty list therefore succeeds and
  // leaves out empty, while one element that is no point fails the whole value. The points (0 0)
  // and (5 5 2) become two RT3DPOINT nodes, the first with z 0.
  for (const resbuf* r = v->next; r && r->restype != RTLE; r = r->next) {
    if (!point(r, p)) return false;
    resbuf* rb = add.add(RT3DPOINT);
    if (!rb) return false;
    std::memcpy(rb->resval.point, p, sizeof p);
  }
  return true;
}

int lispCopy() {
  resbuf* arg = mvl_getargs();
  MvlCopyRequest r;
  KvRbChain base, trans, dest;
  int16_t multiple = -1, extra = 0;
  const char* include = nullptr;
  const char* exclude = nullptr;
  const char* failKey = nullptr;
  const short parsed = mvl_init_getassocargs(
      &failKey, &arg, "SS", RTPICKS + kArgOptionalOrNil, r.set, "BASEPT", kKeyOptListOrNil, base.out(), "DESTPT",
      kKeyOptListOrNil, dest.out(), "TRANS", kKeyOptListOrNil, trans.out(), "MULT", kKeyOptFlag, &multiple, "EXTRA",
      RTSHORT + kArgOptionalOrNil, &extra, "OBJ", RTENAME + kArgOptionalOrNil, r.object, "FILINCL",
      RTSTR + kArgOptionalOrNil, &include, "FILEXCL", RTSTR + kArgOptionalOrNil, &exclude, nullptr);
  if (parsed != 1 && parsed != 2 && parsed != 3) return refused();
  // The request stores pointers to these two arrays, so they have to outlive the mvl_copy call;
  // the same goes for the points chain below.
  double basePoint[3], displacement[3];
  if (base) {
    if (!point(base.get(), basePoint)) return refused();
    r.basePoint = basePoint;
  }
  if (trans) {
    if (!point(trans.get(), displacement)) return refused();
    r.displacement = displacement;
  }
  KvRbChain points;
  // The raw DESTPT value may be a point or a bracketed list; the request gets the flattened chain
  // of points instead.
  if (dest) {
    if (!destinations(dest.get(), points)) return refused();
    r.destinations = points.get();
  }
  r.multiple = multiple;
  r.extra = extra;
  r.include = include;
  r.exclude = exclude;
  OneStep step;
  const int st = mvl_copy(&r);
  // Takes over the new entities' chain before the status is tested, so that the early returns
  // release it as well.
  KvRbChain made(r.newEntities);
  // An error is reported as a refusal; any other status but RTNORM gives plain nil.
  if (st == RTERROR) return refused();
  if (st != RTNORM) return mvl_answer_nil();
  // With an object: the names of the entities the copies made.
  if (r.object[0] || r.object[1]) return mvl_answer_list(made);
  return mvl_answer(mvl_retint(r.count));
}

int lispWblock() {
  resbuf* arg = mvl_getargs();
  MvlWblockRequest r;
  const char* file = nullptr;
  const char* block = nullptr;
  const char* letters = nullptr;
  KvRbChain ins;
  const char* failKey = nullptr;
  const short parsed = mvl_init_getassocargs(&failKey, &arg, "FILE", RTSTR + kArgOptionalOrNil, &file, "BLOCK",
                                             RTSTR + kArgOptionalOrNil, &block, "INS", kKeyOptListOrNil, ins.out(),
                                             "SS", RTPICKS + kArgOptionalOrNil, r.set, "OVERWRITE", kKeyOptFlag,
                                             &r.overwrite, "INPUT_MAN", RTSTR + kArgOptionalOrNil, &letters, nullptr);
  if (parsed != 1 && parsed != 2 && parsed != 3) return refused();
  // The record holds these texts in fixed buffers, so a name too long for its buffer refuses the
  // call instead of being cut off.
  if (!copyText(r.file, sizeof r.file, file) || !copyText(r.block, sizeof r.block, block)) return refused();
  // The point is written straight into the record; without INS the record's own starting base
  // stays.
  if (ins && !point(ins.get(), r.base)) return refused();
  r.flags = wrapFlags(letters, true);
  OneStep step;
  return answerStatus(mvl_wblock(&r));
}

int lispBlock() {
  resbuf* arg = mvl_getargs();
  MvlBlockRequest r;
  const char* block = nullptr;
  const char* letters = nullptr;
  KvRbChain ins;
  const char* failKey = nullptr;
  const short parsed =
      mvl_init_getassocargs(&failKey, &arg, "BLOCK", RTSTR + kArgOptionalOrNil, &block, "INS", kKeyOptListOrNil,
                            ins.out(), "SS", RTPICKS + kArgOptionalOrNil, r.set, "REDEFINE", kKeyOptFlag, &r.redefine,
                            "INPUT_MAN", RTSTR + kArgOptionalOrNil, &letters, nullptr);
  if (parsed != 1 && parsed != 2 && parsed != 3) return refused();
  if (!copyText(r.block, sizeof r.block, block)) return refused();
  if (ins && !point(ins.get(), r.base)) return refused();
  // With false the letter F is ignored, as there is no file to ask for here.
  r.flags = wrapFlags(letters, false);
  OneStep step;
  return answerStatus(mvl_block(&r));
}

int lispInsert() {
  resbuf* arg = mvl_getargs();
  MvlInsertRequest r;
  const char* block = nullptr;
  const char* letters = nullptr;
  KvRbChain ins, size, ang;
  const char* failKey = nullptr;
  const short parsed =
      mvl_init_getassocargs(&failKey, &arg, "BLOCK", RTSTR + kArgOptionalOrNil, &block, "INS", kKeyOptListOrNil,
                            ins.out(), "SIZE", kKeyOptListOrNil, size.out(), "ANG", kKeyOptListOrNil, ang.out(),
                            "INPUT_MAN", RTSTR + kArgOptionalOrNil, &letters, nullptr);
  if (parsed != 1 && parsed != 2 && parsed != 3) return refused();
  if (!copyText(r.block, sizeof r.block, block)) return refused();
  if (ins && !point(ins.get(), r.ins)) return refused();
  // SIZE may be a point with a factor for each axis or a single number. A number 2 sets scale1 to
  // 2 and the scale to 2, 2, 2; a point leaves scale1 alone.
  if (size) {
    double uniform = 1;
    if (point(size.get(), r.scale)) {
      // A 2D size comes out of point() with z 0, which would be a zero scale factor, so z takes
      // the x factor: (2 3) becomes 2, 3, 2.
      if (size->restype == RTPOINT) r.scale[2] = r.scale[0];
    } else if (number(size.get(), uniform)) {
      r.scale1 = uniform;
      r.scale[0] = r.scale[1] = r.scale[2] = uniform;
    } else {
      return refused();
    }
  }
  if (ang && !number(ang.get(), r.rotation)) return refused();
  // The letters differ from those of the block writers: here S asks for the scale, and A and T ask
  // for the angle and the attributes.
  if (letter(letters, 'B')) r.flags |= MVL_INS_ASK_BLOCK;
  if (letter(letters, 'I')) r.flags |= MVL_INS_ASK_POINT;
  if (letter(letters, 'S')) r.flags |= MVL_INS_ASK_SCALE;
  if (letter(letters, 'A')) r.flags |= MVL_INS_ASK_ANGLE;
  if (letter(letters, 'T')) r.flags |= MVL_INS_ASK_ATTRIBUTES;
  int st = 0;
  {
    // The inner braces end the save level as soon as the insertion is done, before the answer is
    // built; st is declared outside them to survive.
    OneStep step;
    st = mvl_insert(&r);
  }
  // This chain is not part of the answer; holding it here frees it on every return below.
  KvRbChain dissolved(r.dissolved);
  if (st != 1) return mvl_answer_nil();
  // An exploded insertion fills no out buffers: its name is the one inserted, without a file.
  const char* name = r.nameOut[0] ? r.nameOut : r.block;
  // Five keyword sublists in a row, read from the record after the call, for example ("SIZE" (2 3
  // 2)) and ("ANG" 0.0). BLINDWG carries the file text.
  KvRbChain list(kvutBuildList(RTLB, RTSTR, "BLOCK", RTSTR, name, RTLE, RTLB, RTSTR, "INS", RT3DPOINT, r.ins,
                               RTLE, RTLB, RTSTR, "SIZE", RT3DPOINT, r.scale, RTLE, RTLB, RTSTR, "ANG", RTREAL,
                               r.rotation, RTLE, RTLB, RTSTR, "BLINDWG", RTSTR, r.fileOut, RTLE, 0));
  if (!list) return refused();
  return mvl_answer_list(list);
}

// A real of a record that points at it: absent leaves the pointer null. False for another type.
bool optionalNumber(const KvRbChain& v, double& value, const double*& field) {
  if (!v) return true;
  if (!number(v.get(), value)) return false;
  // The record now points at the caller's variable, which must therefore live as long as the
  // record is used.
  field = &value;
  return true;
}

int lispArray() {
  resbuf* arg = mvl_getargs();
  MvlArrayRequest r;
  const char* type = nullptr;
  int16_t force = -1;
  KvRbChain dr, dc, anga, angb, cen;
  const char* failKey = nullptr;
  const short parsed = mvl_init_getassocargs(
      &failKey, &arg, "SS", RTPICKS + kArgOptionalOrNil, r.set, "ITEMS", RTSHORT + kArgOptionalOrNil, &r.items, "NUMR",
      RTSHORT + kArgOptionalOrNil, &r.rows, "NUMC", RTSHORT + kArgOptionalOrNil, &r.columns, "ROT", kKeyOptFlag,
      &r.rotate, "TYPE", RTSTR + kArgOptionalOrNil, &type, "FORCEUPD", kKeyOptFlag, &force, "DR", kKeyOptListOrNil,
      dr.out(), "DC", kKeyOptListOrNil, dc.out(), "ANGA", kKeyOptListOrNil, anga.out(), "ANGB", kKeyOptListOrNil,
      angb.out(), "CEN", kKeyOptListOrNil, cen.out(), nullptr);
  if (parsed != 1 && parsed != 2 && parsed != 3) return refused();
  // These stay in scope to the end of the function because the request refers to them by address;
  // a null pointer there means that the value was not given.
  double rowDistance = 0, columnDistance = 0, fill = 0, itemAngle = 0, centre[3];
  if (!optionalNumber(dr, rowDistance, r.rowDistance) || !optionalNumber(dc, columnDistance, r.columnDistance) ||
      !optionalNumber(anga, fill, r.fillAngle) || !optionalNumber(angb, itemAngle, r.itemAngle))
    return refused();
  if (cen) {
    if (!point(cen.get(), centre)) return refused();
    r.centre = centre;
  }
  // Only an explicit 1 forces the update; the preset -1 and a 0 both become 0.
  r.forceUpdate = force == 1 ? 1 : 0;
  // Only the first character counts, with its case kept: "Rect" gives 'R'. Without TYPE, or with
  // an empty text, it is 0.
  r.type = type ? type[0] : 0;
  mvl_set_mvl_trace(1);
  bool own = false;
  // Without a set from the script the user is asked to select, with proxies allowed; anything but
  // a completed selection ends in nil.
  if (!r.set[0] && !r.set[1]) {
    MvlSsgetRequest select;
    select.flags |= MVL_SSGET_PROXIES;
    if (mvl_ssget(&select) != MVL_SSGET_SELECTED) return mvl_answer_nil();
    r.set[0] = select.result[0];
    r.set[1] = select.result[1];
    own = true;
  }
  const int st = mvl_array(&r);
  // Frees only the set selected here, and does so whatever the status; a set passed in still
  // belongs to the script.
  if (own) mvl_ssfree(r.set);
  return answerStatus(st);
}

const mvl_cmd_descriptor kFunctions[] = {
    {"mvlerase", MVL_CMD_LISPFUNC, mvl_guarded<lispErase>},   {"mvlexplode", MVL_CMD_LISPFUNC, mvl_guarded<lispExplode>},
    {"mvlrotcmd", MVL_CMD_LISPFUNC, mvl_guarded<lispRotcmd>}, {"mvlcopy", MVL_CMD_LISPFUNC, mvl_guarded<lispCopy>},
    {"mvlwblock", MVL_CMD_LISPFUNC, mvl_guarded<lispWblock>}, {"mvlblock", MVL_CMD_LISPFUNC, mvl_guarded<lispBlock>},
    {"mvlinsert", MVL_CMD_LISPFUNC, mvl_guarded<lispInsert>}, {"mvlarraycmd", MVL_CMD_LISPFUNC, mvl_guarded<lispArray>},
};
// The initializer does the registration while the program's statics are set up. Nothing reads the
// flag, hence maybe_unused.
[[maybe_unused]] const bool s_added = mvl_cmd_add_statics(kFunctions);

}  // namespace
