// The script function of the entity pick: mvlsel.
#include "korvm/input/prompts.h"

#include <cstring>
#include <string>
#include <vector>

#include "korvane/db/kvdb.h"
#include "korvane/db/kvdb_curves.h"
#include "korvane/db/kvdb_entity.h"
#include "korvane/ed/input/kved_input.h"
#include "korvane/ed/kved.h"
#include "korvane/ed/kved_commands.h"
#include "korvm/app/command_registry.h"
#include "korvm/base/entity_access.h"
#include "korvm/base/getargs.h"
#include "korvm/base/late_bound.h"
#include "korvm/base/matrix.h"
#include "korvm/base/polyline_arc.h"
#include "korvm/base/rb_list.h"
#include "korvm/base/save_items.h"
#include "korvm/base/script_call.h"
#include "korvm/base/selection.h"
#include "korvm/base/xdata.h"
#include "korvm/input/selection_sets.h"
#include "mavren/mvl_heap.h"
#include "mavren/mvl_msg.h"

namespace {

// A text or a list of texts as an array (the texts stay in the holder's strings).
struct TextArray {
  std::vector<std::string> texts;
  std::vector<const char*> pointers;
  bool given = false;
  // Nil or a missing value leaves given false, which array() turns into a null pointer; an empty
  // list sets it and yields an array with just the closing null. For ("LINE" "ARC") the loop
  // starts behind RTLB and stops at RTLE. An entry that is not a text refuses the whole value.
  bool read(const resbuf* value) {
    texts.clear();
    if (!value || value->restype == RTNIL) return true;
    const resbuf* rb = value->restype == RTLB ? value->next : value;
    for (; rb && rb->restype != RTLE; rb = rb->next) {
      if (rb->restype != RTSTR) return false;
      texts.emplace_back(rb->resval.str ? rb->resval.str : "");
    }
    given = true;
    return true;
  }
  const char* const* array() {
    if (!given) return nullptr;
    // The pointers are taken only once texts is complete, since growth of the vector could move
    // the strings and leave earlier pointers dangling. They hold until read() runs again, so the
    // TextArray must outlive the mvl_sel call.
    pointers.clear();
    for (const std::string& t : texts) pointers.push_back(t.c_str());
    pointers.push_back(nullptr);
    return pointers.data();
  }
};

int lispSelBody() {
  mvl_set_mvl_trace(1);
  resbuf* arg = mvl_getargs();
  MvlSelRequest r;
  const char* prompt = nullptr;
  const char* istr = nullptr;
  const char* appl = nullptr;
  const char* ver = nullptr;
  KvRbChain flag, obj1, lay1, obj2, lay2;
  int16_t xline = 1, bneed = 0, empty = 0, nentselp = 0, ssget = 0, pline = 0, ll = 0;
  if (arg && arg->restype != RTNIL) {
    const char* failKey = nullptr;
    short st = mvl_init_getassocargs(
        &failKey, &arg, "PROMPT", RTSTR + kArgOptionalOrNil, &prompt, "FLAG", kKeyOptList, flag.out(), "OBJ1",
        kKeyOptList, obj1.out(), "LAY1", kKeyOptList, lay1.out(), "OBJ2", kKeyOptList, obj2.out(), "LAY2", kKeyOptList,
        lay2.out(), "ISTR", RTSTR + kArgOptionalOrNil, &istr, "XLINE", RTSHORT + kArgOptional, &xline, "BNEED",
        RTSHORT + kArgOptional, &bneed, "EMPTY", RTSHORT + kArgOptional, &empty, "NENTSELP", RTSHORT + kArgOptional,
        &nentselp, "SSGET", RTSHORT + kArgOptional, &ssget, "PLINE", RTSHORT + kArgOptional, &pline, "LL",
        RTSHORT + kArgOptional, &ll, "SCHACHTEL", RTENAME + kArgOptionalOrNil, r.schachtel, "ENAME",
        RTENAME + kArgOptionalOrNil, r.ename, "APPL", RTSTR + kArgOptionalOrNil, &appl, "VER",
        RTSTR + kArgOptionalOrNil, &ver, "POINT", RT3DPOINT + kArgOptionalOrNil, r.point, nullptr);
    if (st != 1 && st != 2 && st != 3) return mvl_returnrserr();
  }
  TextArray a1, l1, a2, l2;
  if (!a1.read(obj1.get()) || !l1.read(lay1.get()) || !a2.read(obj2.get()) || !l2.read(lay2.get()))
    return mvl_returnrserr();
  if (flag && flag->restype == RTSTR && flag->resval.str) {
    // Only the first letter counts, in either case: "Nested" gives 'n', and a text that starts
    // otherwise, even an empty one, gives 'x'. A missing or nil FLAG keeps the 'x' of the fresh
    // request.
    char c = flag->resval.str[0];
    r.mode = c == 'E' || c == 'e' ? 'e' : c == 'N' || c == 'n' ? 'n' : 'x';
  } else if (flag && flag->restype != RTNIL) {
    return mvl_returnrserr();
  }
  // Empty texts count as not given and become null; an empty VER keeps the "*" of the fresh
  // request.
  r.prompt = prompt && *prompt ? prompt : nullptr;
  r.istr = istr && *istr ? istr : nullptr;
  r.appl = appl && *appl ? appl : nullptr;
  if (ver && *ver) r.ver = ver;
  r.obj1 = a1.array();
  r.lay1 = l1.array();
  r.obj2 = a2.array();
  r.lay2 = l2.array();
  r.xline = xline;
  r.bneed = bneed;
  r.empty = empty;
  r.nentselp = nentselp;
  r.ssget = ssget;
  r.pline = pline;
  r.ll = ll;
  int answer = mvl_sel(&r);
  // The chains mvl_sel hands out belong to its caller, so these holders take them before the
  // switch, whichever way it returns.
  KvRbChain entityList(r.entityList), containers(r.containers);
  struct TextGuard {
    // A reference, so that the guard frees what the request holds at the end; it runs after the
    // return expression is evaluated, while mvl_retstr still needs the text.
    char*& text;
    ~TextGuard() { mvl_free(text); }
  } guard{r.inputText};
  switch (answer) {
    case 1: {
      KvRbChain out;
      KvRbAppender add(out);
      bool nested = static_cast<bool>(containers);
      bool ok = true;
      if (r.mode == 'x') {
        // Each step runs only if those before it succeeded, so a failed build ends in the error
        // return below and not in a shortened answer.
        ok = add.append(kvutBuildList(RTLB, 0)) && add.append(kvutCopyChain(entityList.get())) &&
             add.append(kvutBuildList(RTLE, 0));
      } else {
        ok = add.append(kvutBuildList(RTENAME, r.picked, 0));
      }
      ok = ok && add.append(kvutBuildList(RT3DPOINT, r.point, 0));
      if (ok && nested) {
        resbuf* rows = nullptr;
        ok = mvl_matrix2resbuf(r.matrix, &rows) && add.append(rows) && add.append(kvutBuildList(RTLB, 0)) &&
             add.append(kvutCopyChain(containers.get())) && add.append(kvutBuildList(RTLE, 0));
      } else if (ok && r.mode == 'x') {
        // In mode 'x' a pick outside blocks ends with two nils where a nested pick has its matrix
        // and containers; modes 'e' and 'n' stop after the point.
        ok = add.append(kvutBuildList(RTNIL, RTNIL, 0));
      }
      if (!ok) return mvl_returnrserr();
      return mvl_answer_list(out);
    }
    case RTNONE:
    case RTPOINT:
      // With EMPTY 3 the script gets the point of the empty pick, otherwise nil.
      return r.empty == 3 ? mvl_answer(mvl_retpoint(r.point)) : mvl_answer_nil();
    case RTKWORD:
      return mvl_answer(mvl_retstr(r.inputText ? r.inputText : ""));
    case RTREJ:
      return mvl_answer(mvl_retint(-1));
    default:
      // Cancel (-5002) and error (0) are not told apart here.
      return mvl_returnrserr();
  }
}

const mvl_cmd_descriptor s_descriptors[] = {
    {"mvlsel", MVL_CMD_LISPFUNC, mvl_guarded<lispSelBody>},
};
// The variable exists for its initializer, which registers mvlsel while the module's statics are
// set up; without it the script function would be unknown.
[[maybe_unused]] const bool s_added = mvl_cmd_add_statics(s_descriptors);

}  // namespace
