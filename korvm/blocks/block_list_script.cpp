// The script face of the block lists: mvlblocklisc.
#include <cstring>
#include <string>

#include "korvane/db/kvdb.h"
#include "korvm/app/command_registry.h"
#include "korvm/base/getargs.h"
#include "korvm/base/rb_list.h"
#include "korvm/base/script_call.h"
#include "korvm/blocks/block_insert_internal.h"
#include "korvm/blocks/block_files.h"
#include "korvm/input/script_input.h"
#include "korvm/input/snap_settings.h"

namespace {

// Turns a keyed argument list from a script into one block list request and hands the outcome back
// as a script value. The request starts as a copy of a template; the parser writes some keys
// straight into it and others into chains and locals, which are checked, converted and copied over
// before mvl_blocklis runs. The request holds plain pointers into those chains and converted
// lists, so they stay alive until the call has returned. A static initializer enters the function
// in the command table.
bool given(const KvRbChain& value) { return value && value->restype != RTNIL; }

// What the call owns of the request.
struct Owned {
  // The converters build these three lists and the destructor frees them on every way out, early
  // failures included; the request merely borrows them.
  mvl_al_atts* rows = nullptr;
  mvl_blis_eed* rowEed = nullptr;
  mvl_blis_eed* xdata = nullptr;
  ~Owned() {
    mvl_al_atts_free(&rows);
    mvl_blis_eed_free(&rowEed);
    mvl_blis_eed_free(&xdata);
  }
};

int lispBlockLisC() {
  mvl_set_mvl_trace(1);
  resbuf* arg = mvl_getargs();
  // Dotted pairs count as two-element lists.
  for (resbuf* rb = arg; rb; rb = rb->next)
    if (rb->restype == RTDOTE) rb->restype = RTLE;
  mvl_blocklis_req r = *mvl_blocklis_template();
  KvRbChain ins, angr, tollis, nameext, xdata, last, base, sysvars, oswizex, draggsnap;
  // These starting values are what the request gets for a key that writes nothing: OFI then
  // arrives as -33 and SNAP_OVERRIDE as -1.
  int16_t empty = 0, ofi = -33, snapOverride = -1, initbit = 0, hideKeydef = 0, pmspace = 0;
  MvlBlockScriptCommon common;
  const char* failKey = nullptr;
  const short parsed = mvl_init_getassocargs(
      &failKey, &arg, "INS", kKeyOptListOrNil, ins.out(), "ANGR", RTREAL + kArgOptionalOrNil, &r.rotation, "TOLLIS",
      kKeyOptListOrNil, tollis.out(), "NAMEEXT", kKeyOptListOrNil, nameext.out(), "PATH", RTSTR + kArgOptionalOrNil,
      &r.path, "NAME", RTSTR + kArgOptionalOrNil, &r.name, "XDATA", kKeyOptListOrNil, xdata.out(), "LAYNR",
      RTSTR + kArgOptionalOrNil, &r.laynr, "GROUP", RTSTR + kArgOptionalOrNil, &r.group, "LAY",
      RTSTR + kArgOptionalOrNil, &r.lay, "COL", RTSHORT + kArgOptionalOrNil, &common.col, "LTYP",
      RTSTR + kArgOptionalOrNil, &r.ltyp, "LWEIGHT", RTSHORT + kArgOptionalOrNil, &common.lweight, "LAST",
      kKeyOptListOrNil, last.out(), "EMPTY", kKeyOptFlag, &empty, "D", kKeyOptListOrNil, base.out(), "PR",
      RTSTR + kArgOptionalOrNil, &r.pr, "OFI", RTSHORT + kArgOptionalOrNil, &ofi, "SNAP_OVERRIDE",
      RTSHORT + kArgOptionalOrNil, &snapOverride, "SYSVARLIST", kKeyOptListOrNil, sysvars.out(), "INITSTR",
      RTSTR + kArgOptionalOrNil, &r.initstr, "INITBIT", RTSHORT + kArgOptionalOrNil, &initbit, "KEYDEF",
      RTSTR + kArgOptionalOrNil, &r.keydef, "HIDE_KEYDEF_IN_OPTIONLIST", kKeyOptFlag, &hideKeydef, "OSWIZEX_PAR",
      kKeyOptListOrNil, oswizex.out(), "DRAGGSNAP", kKeyOptListOrNil, draggsnap.out(), "CHECK",
      RTSHORT + kArgOptionalOrNil, &common.check, "EXTLST", RTSHORT + kArgOptionalOrNil, &common.extlst, "DEL_EED",
      RTSHORT + kArgOptionalOrNil, &common.delEed, "LAYSET", RTSHORT + kArgOptionalOrNil, &common.layset, "PMSPACE",
      RTSHORT + kArgOptionalOrNil, &pmspace, nullptr);
  // Three parser results count as success, and NAME must be there although it is parsed as
  // optional.
  if ((parsed != 1 && parsed != 2 && parsed != 3) || !r.name) return mvl_block_script_failed();
  // The points count only as points.
  if (mvl_block_script_point(ins, r.ins)) r.ask_ins = 0;
  if (mvl_block_script_point(base, r.base_pt)) r.has_base_pt = 1;
  if (given(last)) {
    if (last->restype != RTENAME) return mvl_block_script_failed();
    r.last[0] = last->resval.name[0];
    r.last[1] = last->resval.name[1];
  }
  Owned owned;
  if (given(tollis) && !mvl_al_atts_lisp_c(tollis.get(), &owned.rows)) return mvl_block_script_failed();
  if (!mvl_block_script_eed(nameext, &owned.rowEed) || !mvl_block_script_eed(xdata, &owned.xdata))
    return mvl_block_script_failed();
  // Declared at function level, like sysvarList further down, because r keeps the address until
  // mvl_blocklis has run; inside the if block it would be gone too early.
  kvnv_snapwizardex_par settings;
  if (given(oswizex)) {
    if (!mvl_input_snapwizard_par(oswizex.get(), &settings)) return mvl_block_script_failed();
    r.snap_settings = &settings;
  }
  KvRbChain sysvarList;
  if (given(sysvars)) sysvarList.reset(mvl_input_unwrapped(sysvars.get()));
  r.draggsnap = mvl_block_script_draggsnap(draggsnap);
  r.rows = owned.rows;
  r.row_eed = owned.rowEed;
  r.xdata = owned.xdata;
  common.into(r);
  r.empty = empty;
  r.ofi = ofi;
  r.snap_override = snapOverride;
  r.sysvarlist = sysvarList.get();
  r.initbit = initbit;
  r.hide_keydef = hideKeydef;
  r.pmspace = pmspace;
  double end[3] = {0, 0, 0};
  const int result = mvl_blocklis(&r, end);
  // Two points go back: the insertion point as it stands in r after the call, and the end point
  // handed to the call for filling.
  if (result == 1) {
    KvRbChain answer(kvutBuildList(RT3DPOINT, r.ins, RT3DPOINT, end, 0));
    return answer ? mvl_answer_list(answer) : mvl_block_script_failed();
  }
  // A keyword is not a failure: its word goes back to the script as a string, where a success
  // gives a list of two points.
  if (result == RTKWORD) return mvl_answer(mvl_retstr(mvl_alblock_keyword_word().c_str()));
  return mvl_block_script_failed();
}

const mvl_cmd_override kSaveMask[] = {{MVL_CMD_OVR_SAVEFLAGS, 15}, {0, 0}};
const mvl_cmd_descriptor kFunctions[] = {
    {"mvlblocklisc", MVL_CMD_LISPFUNC, mvl_guarded<lispBlockLisC>, nullptr, nullptr, kSaveMask},
};
// Registration runs while static objects are initialized; nothing here reads the flag, hence
// maybe_unused.
[[maybe_unused]] const bool s_added = mvl_cmd_add_statics(kFunctions);

}  // namespace
