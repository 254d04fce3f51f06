// mvlinloc and mvlin: one value asked for by the type of "ST" (real, integer, string or point)
// over the typed inputs; mvlchk_empty_line and knvqueueexpr.
#include "korvm/input/script_input.h"

#include <cmath>
#include <cstring>
#include <string>

#include "korvane/ed/kved.h"
#include "korvane/ui/kds_dialogs.h"
#include "korvm/app/command_registry.h"
#include "korvm/base/getargs.h"
#include "korvm/base/rb_list.h"
#include "korvm/base/script_call.h"
#include "korvm/input/prompts.h"

namespace {

// Answers the script calls that ask the user for one value, test a line for emptiness or queue an
// expression. The two input functions fill the same InputOptions, one by keyword and one by
// position, and both end in askByType, which picks a real, integer, string or point input by the
// result type of the "ST" value. Each handler takes its arguments from mvl_getargs and refuses a
// wrong chain before any prompt appears. Chains held in KvRbChain are owned copies, while plain
// pointers borrow from them or from the arguments. The list readers at the end turn nested lists
// into the form the argument reader and the inputs need.
bool isNumber(const resbuf* rb) {
  return rb && (rb->restype == RTREAL || rb->restype == RTSHORT || rb->restype == RTLONG);
}

// Call it only after isNumber: whatever is neither RTREAL nor RTSHORT is read as a 32-bit integer
// from the union.
double numberOf(const resbuf* rb) {
  if (rb->restype == RTREAL) return rb->resval.real;
  if (rb->restype == RTSHORT) return rb->resval.i16;
  return rb->resval.i32;
}

bool isPoint(const resbuf* rb) { return rb && (rb->restype == RTPOINT || rb->restype == RT3DPOINT); }

// A chain that runs out and a list end count alike, so the readers work on the inside of a list as
// well as on a bare chain.
bool atEnd(const resbuf* rb) { return !rb || rb->restype == RTLE; }

// The type-giving value made ready: its kind, its point (for a point) and the point options
// that followed the coordinates in a list.
struct TypeValue {
  // kind holds a result type code. value stays null when coordinates were read from a list, but
  // then kind is RT3DPOINT and the point branch does not read value. Both pointers borrow from the
  // chain given to prepareType, which must outlive this record.
  int kind = 0;
  double point[3] = {0, 0, 0};
  const resbuf* value = nullptr;    // the value itself (not a point list)
  const resbuf* options = nullptr;  // first point option, or null
};

// A list is read as three numbers and point options; any other value stands alone.
bool prepareType(const resbuf* st, TypeValue& out) {
  if (!st) return false;
  const resbuf* inner = nullptr;
  // Coordinates may come with or without their list begin. The chain 1.0, 2.0, 0.0 is taken as a
  // point because something follows the first number, while 1.0 alone stays a real.
  if (st->restype == RTLB) inner = st->next;
  else if (isNumber(st) && !atEnd(st->next)) inner = st;
  if (!inner) {
    out.kind = st->restype;
    out.value = st;
    if (isPoint(st)) {
      std::memcpy(out.point, st->resval.point, sizeof out.point);
      // Only two coordinates count in an RTPOINT, so the third one copied above is cleared.
      if (st->restype == RTPOINT) out.point[2] = 0;
    }
    return true;
  }
  const resbuf* rb = inner;
  // All three numbers are required: (1.0 2.0) fails at the third step. From (1.0 2.0 0.0 512) the
  // point is 1,2,0 and options starts at 512.
  for (double& c : out.point) {
    if (!isNumber(rb)) return false;
    c = numberOf(rb);
    rb = rb->next;
  }
  out.kind = RT3DPOINT;
  out.options = atEnd(rb) ? nullptr : rb;
  return true;
}

// The positional point options of a listed "ST".
struct PointOptions {
  // 32 bits wide because the modes may arrive as RTSHORT or RTLONG, and the default already lies
  // one above the int16_t range.
  int32_t snapModes = 32768;
  std::string dragMode;
  // Tells a drag mode that was given, even as empty text, from none at all; askByType passes null
  // for the latter.
  bool hasDragMode = false;
  kds_name dragSet = {0, 0};
  KvRbChain dragArgs;
  int32_t cursor = 0;
  int16_t dragLock = 0;
};

bool isNil(const resbuf* rb) { return !rb || rb->restype == RTNIL; }

// Reads e0 to e7; a missing or nil element keeps its default. False on a type error.
bool readPointOptions(const resbuf* rb, PointOptions& o) {
  // mvl_next_element steps over a nested list as a whole, so pos counts elements and not nodes.
  // Elements after the eighth are not looked at.
  for (int pos = 0; pos < 8 && !atEnd(rb); ++pos, rb = mvl_next_element(rb)) {
    if (isNil(rb)) continue;
    switch (pos) {
      case 0:
        if (rb->restype == RTSHORT) o.snapModes = rb->resval.i16;
        else if (rb->restype == RTLONG) o.snapModes = rb->resval.i32;
        else return false;
        break;
      case 1:
        if (rb->restype != RTSTR) return false;
        break;
      case 2:
        if (rb->restype != RTSTR) return false;
        // A std::string must not be built from a null pointer, so a string element without text
        // becomes empty text.
        o.dragMode = rb->resval.str ? rb->resval.str : "";
        o.hasDragMode = true;
        break;
      case 3:
        if (rb->restype != RTPICKS) return false;
        o.dragSet[0] = rb->resval.name[0];
        o.dragSet[1] = rb->resval.name[1];
        break;
      case 4: {
        if (rb->restype != RTLB) return false;
        o.dragArgs.reset(mvl_input_unwrapped(rb));
        // mvl_input_unwrapped gives null both for an empty list and for a failed copy. In an empty
        // list the end follows the begin at once; when something else follows, the copy failed and
        // that is an error.
        if (!o.dragArgs && !atEnd(rb->next)) return false;
        break;
      }
      case 5:
      case 6:
      case 7:
        if (rb->restype != RTSHORT) return false;
        if (pos == 5) o.cursor = rb->resval.i16;
        if (pos == 6) o.dragLock = rb->resval.i16;
        break;
    }
  }
  return true;
}

// Everything an input takes from the options of mvlinloc or mvlin.
struct InputOptions {
  // The chains own their nodes, the char pointers do not own their text. The numbers are int16_t
  // because mvl_init_getassocargs writes shorts through their addresses.
  KvRbChain d;
  const char* prompt = nullptr;
  KvRbChain st;
  int16_t snapOverride = -1;
  int16_t forceNoSnap = 0;
  int16_t noBlanks = 0;
  const char* initStr = nullptr;
  const char* cancelStr = nullptr;
  int16_t initBit = 0;
  KvRbChain keyDef;
  KvRbChain draggSnap;
  KvRbChain oswizex;
  KvRbChain sysvarList;
  int16_t noLayoutSwitch = 0;
  int16_t hideKeyDef = 0;
};

// One status of the handler: the value answered, or an error.
int askByType(InputOptions& o) {
  // All options are checked and unpacked first, then mvl_initget is called, then the one input
  // runs. The locals declared here own what the input borrows, so they must live until it returns.
  TypeValue type;
  if (!prepareType(o.st.get(), type)) return mvl_returnrserr();
  const resbuf* d = o.d.get();
  PointOptions point;
  if (type.kind == RTPOINT || type.kind == RT3DPOINT) {
    if (!readPointOptions(type.options, point)) return mvl_returnrserr();
    // Only a default that is a single point value starts the rubber band; one given as a list of
    // numbers does not. Snap modes, cursor and drag lock keep what the caller gave.
    if (isPoint(d)) {
      // The rubber band from the default point takes the place of any drag the caller gave.
      point.dragMode = "rubber";
      point.hasDragMode = true;
      point.dragSet[0] = point.dragSet[1] = 0;
      double p[3] = {d->resval.point[0], d->resval.point[1], d->restype == RTPOINT ? 0.0 : d->resval.point[2]};
      point.dragArgs.reset(kvutBuildList(RT3DPOINT, p, 0));
      if (!point.dragArgs) return mvl_returnrserr();
    }
  }
  // A keyword default that is not a string counts as none.
  const char* keyDef = o.keyDef && o.keyDef->restype == RTSTR ? o.keyDef->resval.str : nullptr;
  const char* snapDragMode = nullptr;
  KvRbChain snapDragArgs;
  if (o.draggSnap && !isNil(o.draggSnap.get())) {
    KvRbChain inner(mvl_input_unwrapped(o.draggSnap.get()));
    if (!inner || inner->restype != RTSTR) return mvl_returnrserr();
    // The order matters. The arguments get their own owner before the link is cut, so that no node
    // is lost or freed twice. Then o.draggSnap takes over the single string node, which keeps
    // snapDragMode valid to the end of the function. ("mode" 1 2) gives the mode "mode" and the
    // arguments 1, 2.
    snapDragArgs.reset(inner->next);
    inner->next = nullptr;
    o.draggSnap = std::move(inner);
    snapDragMode = o.draggSnap->resval.str;
  }
  kvnv_snapwizardex_par settings;
  // The point input gets null instead of the record when no settings were given or they were nil.
  bool withSettings = o.oswizex && !isNil(o.oswizex.get());
  if (withSettings && !mvl_input_snapwizard_par(o.oswizex.get(), &settings)) return mvl_returnrserr();
  KvRbChain sysvars;
  if (o.sysvarList && !isNil(o.sysvarList.get())) sysvars.reset(mvl_input_unwrapped(o.sysvarList.get()));

  // Other kinds stop here, before mvl_initget and any prompt, so the default branch of the switch
  // below only meets points.
  if (type.kind != RTREAL && type.kind != RTSHORT && type.kind != RTSTR && type.kind != RTPOINT &&
      type.kind != RT3DPOINT)
    return mvl_returnrserr();
  if (!mvl_initget(o.initBit, o.initStr)) return mvl_returnrserr();
  const char* prompt = o.prompt;
  int16_t hide = o.hideKeyDef;
  int16_t answer = 0;
  // An answer that no branch names leaves this at 0, and the last line reports a result only for
  // RTNORM.
  int status = 0;
  auto keywordText = [] { return mvl_retstr(mvl_get_mvl_keyword()); };
  switch (type.kind) {
    case RTREAL: {
      // An integer default serves a real input: 5 with an "ST" of 1.0 offers 5.0. A default of any
      // other type is passed over and the "ST" value itself is offered.
      double def = d && d->restype == RTREAL ? d->resval.real
                   : d && d->restype == RTSHORT ? d->resval.i16
                                                : type.value->resval.real;
      double out = 0;
      answer = mvl_getreal(&out, prompt, nullptr, def, keyDef, hide);
      if (answer == RTNONE) status = mvl_retreal(def);
      else if (answer == RTREAL) status = mvl_retreal(out);
      else if (answer == RTSTR || answer == RTKWORD) status = keywordText();
      break;
    }
    case RTSHORT: {
      int def = type.value->resval.i16;
      // A real default is cut toward zero, so 2.9 gives 2 and -2.9 gives -2. From 32768 upward in
      // size, or when it is not finite, the "ST" value stands in, which keeps the number in the
      // short range.
      if (d && d->restype == RTSHORT) def = d->resval.i16;
      else if (d && d->restype == RTREAL && std::isfinite(d->resval.real) && std::fabs(d->resval.real) < 32768)
        def = static_cast<int>(std::trunc(d->resval.real));
      int out = 0;
      answer = mvl_getint(&out, prompt, nullptr, def, keyDef, hide);
      if (answer == RTNONE) status = mvl_retint(def);
      else if (answer == RTSHORT) status = mvl_retint(out);
      else if (answer == RTSTR || answer == RTKWORD) status = keywordText();
      break;
    }
    case RTSTR: {
      const char* stText = type.value->resval.str ? type.value->resval.str : "";
      // A local copy, because the input takes a writable pointer to the default; it must stay
      // alive and unresized during the call.
      std::string def = d && d->restype == RTSTR && d->resval.str ? d->resval.str : stText;
      char buffer[kMvlKeywordBufferSize] = "";
      char* ref = def.data();
      answer = mvl_getstring(buffer, prompt, &ref, stText, 0, o.noBlanks ? 0 : 1, hide);
      // Here a keyword comes back in buffer like typed text, so mvl_get_mvl_keyword is not asked
      // as in the other branches.
      if (answer == RTNONE) status = mvl_retstr(def.c_str());
      else if (answer == RTSTR || answer == RTKWORD) status = mvl_retstr(buffer);
      break;
    }
    default: {
      // desc borrows each pointer it holds, from point, snapDragArgs, settings, sysvars and o, and
      // none of them may be released before mvl_getpoint returns.
      MvlGetPointDesc desc;
      desc.prompt = prompt;
      // The default point comes from "ST"; "D" has its effect only through the rubber band set up
      // above.
      std::memcpy(desc.defaultPoint, type.point, sizeof desc.defaultPoint);
      desc.snapModes = point.snapModes;
      desc.snapOverride = o.snapOverride;
      desc.dragMode = point.hasDragMode ? point.dragMode.c_str() : nullptr;
      desc.dragSet[0] = point.dragSet[0];
      desc.dragSet[1] = point.dragSet[1];
      desc.dragArgs = point.dragArgs.get();
      desc.cursor = point.cursor;
      desc.dragLock = point.dragLock;
      desc.keywordDefault = keyDef;
      desc.hideKeywordDefault = static_cast<int8_t>(hide);
      desc.snapDragMode = snapDragMode;
      desc.snapDragArgs = snapDragArgs.get();
      desc.snapSettings = withSettings ? &settings : nullptr;
      desc.forceNoSnap = o.forceNoSnap;
      desc.sysvarList = sysvars.get();
      desc.noLayoutSwitch = o.noLayoutSwitch;
      answer = mvl_getpoint(&desc);
      // An empty answer gives nil and not the default point, unlike the other three kinds, which
      // return their default.
      if (answer == RTNONE) status = mvl_retnil();
      else if (answer == RT3DPOINT) status = mvl_retpoint(desc.resultPoint);
      else if (answer == RTSTR || answer == RTKWORD) status = keywordText();
      break;
    }
  }
  // Works for all kinds: with a cancel string the cancel becomes an ordinary string result,
  // without one it ends as an error.
  if (answer == RTCAN && o.cancelStr) status = mvl_retstr(o.cancelStr);
  return status == RTNORM ? mvl_returnrsrslt() : mvl_returnrserr();
}

int lispInLocBody() {
  mvl_set_mvl_trace(1);
  resbuf* arg = mvl_getargs();
  if (!arg) return mvl_returnrserr();
  InputOptions o;
  const char* failKey = nullptr;
  // A variadic call of key, type code and address, closed by a null pointer. The compiler cannot
  // check that a code fits the variable behind its address, so change both together.
  short r = mvl_init_getassocargs(
      &failKey, &arg, "D", kKeyList, o.d.out(), "PR", RTSTR, &o.prompt, "ST", kKeyList, o.st.out(), "SNAP_OVERRIDE",
      RTSHORT + kArgOptional, &o.snapOverride, "FORCE_NOSNAP", kKeyOptFlag, &o.forceNoSnap, "NO_BLANKS", kKeyOptFlag,
      &o.noBlanks, "INITSTR", RTSTR + kArgOptionalOrNil, &o.initStr, "CANCELSTR", RTSTR + kArgOptionalOrNil,
      &o.cancelStr, "INITBIT", RTSHORT + kArgOptional, &o.initBit, "KEYDEF", kKeyOptList, o.keyDef.out(), "DRAGGSNAP",
      kKeyOptList, o.draggSnap.out(), "OSWIZEX_PAR", kKeyOptList, o.oswizex.out(), "SYSVARLIST", kKeyOptList,
      o.sysvarList.out(), "NOLAYOUTSWITCH", kKeyOptFlag, &o.noLayoutSwitch, "HIDE_KEYDEF_IN_OPTIONLIST", kKeyOptFlag,
      &o.hideKeyDef, nullptr);
  if (r != 1 && r != 2) return mvl_returnrserr();
  // A nil given for a short option counts as absent.
  return askByType(o);
}

// mvlin: default prompt st [keywords [initbits]].
int lispInBody() {
  mvl_set_mvl_trace(1);
  const resbuf* rb = mvl_getargs();
  InputOptions o;
  if (atEnd(rb)) return mvl_returnrserr();
  // Found by mvl_next_element, so that a default given as a list is copied whole. The copy runs up
  // to next without including it.
  const resbuf* next = mvl_next_element(rb);
  o.d.reset(mvl_copylist(const_cast<resbuf*>(rb), const_cast<resbuf*>(next)));
  rb = next;
  if (atEnd(rb) || rb->restype != RTSTR) return mvl_returnrserr();
  o.prompt = rb->resval.str;
  rb = rb->next;
  if (atEnd(rb)) return mvl_returnrserr();
  next = mvl_next_element(rb);
  o.st.reset(mvl_copylist(const_cast<resbuf*>(rb), const_cast<resbuf*>(next)));
  rb = next;
  // The keywords must come before the bits, so nil holds their place when only bits are wanted: 0
  // "Count" 1 nil 1 sets initBit to 1 and leaves initStr null.
  if (!atEnd(rb)) {
    if (rb->restype == RTSTR) o.initStr = rb->resval.str;
    else if (rb->restype != RTNIL) return mvl_returnrserr();
    rb = rb->next;
    if (!atEnd(rb)) {
      if (rb->restype == RTSHORT) o.initBit = rb->resval.i16;
      else if (rb->restype != RTNIL) return mvl_returnrserr();
      rb = rb->next;
    }
  }
  // An argument too many fails here, and so does a default or "ST" whose copy came back null.
  if (!atEnd(rb) || !o.d || !o.st) return mvl_returnrserr();
  return askByType(o);
}

int lispChkEmptyLineBody() {
  mvl_set_mvl_trace(1);
  resbuf* rb = mvl_getargs();
  // Exactly one argument, a string or nil; nil counts as an empty line.
  if (!rb || (rb->restype != RTSTR && rb->restype != RTNIL) || (rb->next && rb->next->restype != RTLE))
    return mvl_returnrserr();
  bool empty = rb->restype == RTNIL || mvl_chk_empty_line(rb->resval.str);
  return empty ? mvl_answer_t() : mvl_answer_nil();
}

int lispQueueExprBody() {
  mvl_set_mvl_trace(1);
  resbuf* rb = mvl_getargs();
  if (!rb || rb->restype != RTSTR || !rb->resval.str || (rb->next && rb->next->restype != RTLE))
    return mvl_returnrserr();
  // When the expression runs is the host's affair; its answer does not change this one.
  kds_queueexpr(rb->resval.str);
  return mvl_answer(mvl_retvoid());
}

const mvl_cmd_descriptor s_descriptors[] = {
    {"mvlinloc", MVL_CMD_LISPFUNC, mvl_guarded<lispInLocBody>},
    {"mvlin", MVL_CMD_LISPFUNC, mvl_guarded<lispInBody>},
    {"mvlchk_empty_line", MVL_CMD_LISPFUNC, mvl_guarded<lispChkEmptyLineBody>},
    {"knvqueueexpr", MVL_CMD_LISPFUNC, mvl_guarded<lispQueueExprBody>},
};
// The initializer runs while static objects are set up, and its only purpose is the registration.
// The table must stay above it in this file.
[[maybe_unused]] const bool s_added = mvl_cmd_add_statics(s_descriptors);

}  // namespace

resbuf* mvl_input_assoc_list(const resbuf* value) {
  if (!value || value->restype == RTNIL) return nullptr;
  // One list whose first element is again a list already has the right form. (("A" 1) ("B" 2)) is
  // copied as it stands, while ("A" 1) ("B" 2) or a single ("A" 1) gets an outer list.
  if (value->restype == RTLB && !mvl_next_element(value) && value->next && value->next->restype == RTLB)
    return kvutCopyChain(value);
  KvRbChain wrapped(kvutBuildList(RTLB, 0));
  if (!wrapped) return nullptr;
  wrapped->next = kvutCopyChain(value);
  resbuf* tail = wrapped.get();
  while (tail->next) tail = tail->next;
  tail->next = kvutBuildList(RTLE, 0);
  // The chain is handed to the caller only once its list end is in place; otherwise wrapped frees
  // it on return.
  return tail->next ? wrapped.release() : nullptr;
}

resbuf* mvl_input_unwrapped(const resbuf* value) {
  if (!value) return nullptr;
  if (value->restype != RTLB) return kvutCopyChain(value);
  const resbuf* end = mvl_next_element(value);
  // The elements between the list begin and its end.
  const resbuf* last = value;
  while (last->next != end) last = last->next;
  // last now stands on the closing node, which mvl_copylist leaves out: ("a" 1) gives "a", 1. An
  // empty list, whose closing node comes right after the begin, gives null.
  if (last == value || last == value->next) return nullptr;
  return mvl_copylist(value->next, const_cast<resbuf*>(last));
}

bool mvl_input_snapwizard_par(const resbuf* list, kvnv_snapwizardex_par* rec) {
  if (!rec) return false;
  if (isNil(list)) return true;
  KvRbChain wrapped(mvl_input_assoc_list(list));
  if (!wrapped) return false;
  // Locals start from the record's own values, so a key not named writes back what was there. The
  // record is assigned only after the whole list was read, which leaves it untouched on an error.
  int16_t polarMode = rec->POLARMODE, autosnap = rec->AUTOSNAP, cursorSize = rec->CURSORSIZE,
          snapType = rec->SNAPTYPE;
  int16_t arcRad = rec->ArcRadSnap, arcTan = rec->ArcTanSnap, coords = rec->COORDSDISPLAY,
          ignoreZ = rec->IgnoreZValue, snapMode = rec->SNAPMODE, symSnap = rec->SymSnap,
          useFilter = rec->UseFilter, showSnap = rec->ShowSnapInStatLine;
  double polarAng = rec->POLARANG, polarDist = rec->POLARDIST;
  const char* addAng = nullptr;
  const char* failKey = nullptr;
  // The reader gets the address of a separate pointer, so wrapped keeps owning the list. addAng
  // may point into it and is used before wrapped goes.
  resbuf* arg = wrapped.get();
  short r = mvl_init_getassocargs(
      &failKey, &arg, "ARCRADSNAP", kKeyOptFlag, &arcRad, "ARCTANSNAP", kKeyOptFlag, &arcTan, "AUTOSNAP",
      RTSHORT + kArgOptional, &autosnap, "COORDSDISPLAY", kKeyOptFlag, &coords, "CURSORSIZE", RTSHORT + kArgOptional,
      &cursorSize, "IGNOREZVALUE", kKeyOptFlag, &ignoreZ, "POLARANG", RTREAL + kArgOptional, &polarAng, "POLARDIST",
      RTREAL + kArgOptional, &polarDist, "POLARMODE", RTSHORT + kArgOptional, &polarMode, "SNAPMODE", kKeyOptFlag,
      &snapMode, "SNAPTYPE", RTSHORT + kArgOptional, &snapType, "SYMSNAP", kKeyOptFlag, &symSnap, "USEFILTER",
      kKeyOptFlag, &useFilter, "SHOWSNAPINSTATLINE", kKeyOptFlag, &showSnap, "POLARADDANG", RTSTR + kArgOptional,
      &addAng, nullptr);
  if (r != 1 && r != 2) return false;
  rec->ArcRadSnap = arcRad;
  rec->ArcTanSnap = arcTan;
  rec->AUTOSNAP = autosnap;
  rec->COORDSDISPLAY = coords;
  rec->CURSORSIZE = cursorSize;
  rec->IgnoreZValue = ignoreZ;
  rec->POLARANG = polarAng;
  rec->POLARDIST = polarDist;
  rec->POLARMODE = polarMode;
  rec->SNAPMODE = snapMode;
  rec->SNAPTYPE = snapType;
  rec->SymSnap = symSnap;
  rec->UseFilter = useFilter;
  rec->ShowSnapInStatLine = showSnap;
  if (addAng) rec->setPolarAddAng(addAng);
  return true;
}

extern "C" int mvl_chk_empty_line(const char* text) {
  if (!text) return 1;
  // Only blanks and tabs are skipped, so a line break makes the text not empty. Text of length
  // zero never enters the loop and gives 1.
  for (const char* p = text; *p; ++p)
    if (*p != ' ' && *p != '\t') return 0;
  return 1;
}
