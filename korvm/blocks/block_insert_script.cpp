// The script face of the block insertion: mvlalblockc.
#include <cmath>
#include <cstring>
#include <numbers>
#include <string>

#include "korvane/db/kvdb.h"
#include "korvm/app/command_registry.h"
#include "korvm/base/getargs.h"
#include "korvm/base/rb_list.h"
#include "korvm/base/script_call.h"
#include "korvm/blocks/block_files.h"
#include "korvm/blocks/block_insert_internal.h"
#include "korvm/input/prompts.h"
#include "korvm/input/script_input.h"
#include "korvm/input/snap_settings.h"

namespace {


// Turns the option list of a script call into an insertion request, runs mvl_alblock on it and
// translates its result code into a script value. lispAlBlockC starts from a copy of the template,
// lets the argument parser overwrite what the script gives, and then checks the options that
// arrive as lists with number and the mvl_block_script helpers. The request only points at the
// parsed chains, stage settings and snap settings, so these locals must live until mvl_alblock has
// returned. The helpers at the end have external linkage because other script faces share them,
// and the command itself is registered during static initialisation.
bool number(const KvRbChain& value, double& out) {
  const resbuf* v = value.get();
  if (!v || v->next) return false;
  if (v->restype == RTREAL) out = v->resval.real;
  else if (v->restype == RTSHORT) out = v->resval.i16;
  else return false;
  return true;
}

// The parts of one stage's settings that come as values of their own.
struct StageArgs {
  const char* prompt = nullptr;
  int16_t ofi;
  int16_t snapOverride = -1;
  KvRbChain sysvars;
  const char* initstr = nullptr;
  int16_t initbit = 0;
  explicit StageArgs(int16_t o) : ofi(o) {}
  // Hands over bare pointers: the system variable list stays owned by this object, which must
  // therefore outlive the request's use.
  void into(mvl_alblock_input& in) const {
    in.prompt = prompt;
    in.ofi = ofi;
    in.snap_override = snapOverride;
    in.sysvarlist = sysvars.get();
    in.initstr = initstr;
    in.initbit = initbit;
  }
};

int lispAlBlockC() {
  mvl_set_mvl_trace(1);
  resbuf* arg = mvl_getargs();
  // Working on a copy keeps the shared template unchanged and supplies the value of each option
  // the script leaves out.
  mvl_alblock_req r = *mvl_alblock_template();
  KvRbChain ins, ang, angr, attri, xdata, xdatal, size, base, anglezero, anglezeror, draggsnap, sizesym, snapScl,
      snapAng;
  int16_t attriMan = 0, sizeMan = 0, rtnone = 0, keywords = 0;
  int16_t trans = 0;
  MvlBlockScriptCommon common;
  double size1 = 0;
  StageArgs pIns(-33), pScl(0), pAng(-512);
  const char* failKey = nullptr;
  // The arguments are variadic, so the compiler checks neither the order of key, type and target
  // nor the target's type. A new key needs all three, with a target variable of exactly the width
  // its type code writes, and must stand before the closing null.
  const short parsed = mvl_init_getassocargs(
      &failKey, &arg, "INS", kKeyOptListOrNil, ins.out(), "BLOCK", RTSTR + kArgOptionalOrNil, &r.block, "XREF",
      RTSTR + kArgOptionalOrNil, &r.xref, "ANG", kKeyOptListOrNil, ang.out(), "ANGR", kKeyOptListOrNil, angr.out(),
      "ATTRI_MAN", kKeyOptFlag, &attriMan, "ATTRI", kKeyOptListOrNil, attri.out(), "XDATA", kKeyOptListOrNil,
      xdata.out(), "XDATAL", kKeyOptListOrNil, xdatal.out(), "LAYNR", RTSTR + kArgOptionalOrNil, &r.laynr, "GROUP",
      RTSTR + kArgOptionalOrNil, &r.group, "LAY", RTSTR + kArgOptionalOrNil, &r.lay, "COL", RTSHORT + kArgOptionalOrNil,
      &common.col, "LTYP", RTSTR + kArgOptionalOrNil, &r.ltyp, "LWEIGHT", RTSHORT + kArgOptionalOrNil, &common.lweight,
      "TABLE_LAYNR", RTSTR + kArgOptionalOrNil, &r.table_laynr, "SIZE_MAN", kKeyOptFlag, &sizeMan, "SIZE",
      kKeyOptListOrNil, size.out(), "SIZE1", RTREAL + kArgOptionalOrNil, &size1, "TRANS", RTSHORT + kArgOptionalOrNil,
      &trans, "D", kKeyOptListOrNil, base.out(), "PR_INS", RTSTR + kArgOptionalOrNil, &pIns.prompt, "OFI_INS",
      RTSHORT + kArgOptionalOrNil, &pIns.ofi, "SNAP_OVERRIDE_INS", RTSHORT + kArgOptionalOrNil, &pIns.snapOverride,
      "SYSVARLIST_INS", kKeyOptListOrNil, pIns.sysvars.out(), "INITSTR_INS", RTSTR + kArgOptionalOrNil, &pIns.initstr,
      "INITBIT_INS", RTSHORT + kArgOptionalOrNil, &pIns.initbit, "PR_SCL", RTSTR + kArgOptionalOrNil, &pScl.prompt,
      "OFI_SCL", RTSHORT + kArgOptionalOrNil, &pScl.ofi, "SNAP_OVERRIDE_SCL", RTSHORT + kArgOptionalOrNil,
      &pScl.snapOverride, "SYSVARLIST_SCL", kKeyOptListOrNil, pScl.sysvars.out(), "INITSTR_SCL",
      RTSTR + kArgOptionalOrNil, &pScl.initstr, "INITBIT_SCL", RTSHORT + kArgOptionalOrNil, &pScl.initbit, "PR_ANG",
      RTSTR + kArgOptionalOrNil, &pAng.prompt, "OFI_ANG", RTSHORT + kArgOptionalOrNil, &pAng.ofi, "SNAP_OVERRIDE_ANG",
      RTSHORT + kArgOptionalOrNil, &pAng.snapOverride, "SYSVARLIST_ANG", kKeyOptListOrNil, pAng.sysvars.out(),
      "INITSTR_ANG", RTSTR + kArgOptionalOrNil, &pAng.initstr, "INITBIT_ANG", RTSHORT + kArgOptionalOrNil,
      &pAng.initbit, "INS_RTNONE_POSSIBLE", kKeyOptFlag, &rtnone, "CHECK", RTSHORT + kArgOptionalOrNil, &common.check,
      "EXTLST", RTSHORT + kArgOptionalOrNil, &common.extlst, "DEL_EED", RTSHORT + kArgOptionalOrNil, &common.delEed,
      "LAYSET", RTSHORT + kArgOptionalOrNil, &common.layset, "KEYWORDS", kKeyOptFlag, &keywords, "ANGLEZERO",
      kKeyOptListOrNil, anglezero.out(), "ANGLEZEROR", kKeyOptListOrNil, anglezeror.out(), "DRAGGSNAP",
      kKeyOptListOrNil, draggsnap.out(), "SIZESYM", kKeyOptListOrNil, sizesym.out(), "OSWIZEX_PAR_SCL",
      kKeyOptListOrNil, snapScl.out(), "OSWIZEX_PAR_ANG", kKeyOptListOrNil, snapAng.out(), nullptr);
  if (parsed != 1 && parsed != 2 && parsed != 3) return mvl_block_script_failed();
  // Points and angles count only in their own shapes.
  double value = 0;
  // Without a usable point ask_ins keeps the template's value, so a malformed INS is treated like
  // an absent one and not refused.
  if (mvl_block_script_point(ins, r.ins)) r.ask_ins = 0;
  if (mvl_block_script_point(base, r.base_pt)) r.has_base_pt = 1;
  // ANG is in degrees and wins over ANGR, which is in radians: ANG 90 gives 90 * pi / 180, about
  // 1.5708. If neither is a single number, the rotation is asked for.
  if (number(ang, value)) r.rotation = value * std::numbers::pi / 180;
  else if (number(angr, value)) r.rotation = value;
  else r.ask_rot = 1;
  // The same degrees-before-radians order as for the rotation, but with neither given the
  // template's zero angle simply stays.
  if (number(anglezero, value)) r.anglezero = value * std::numbers::pi / 180;
  else if (number(anglezeror, value)) r.anglezero = value;
  // A point supplies all three factors, while a single number sets only scale[0] and leaves the
  // other two as in the template. Other shapes refuse the call, unlike a malformed point or angle.
  if (size) {
    const resbuf* s = size.get();
    if (s->restype == RT3DPOINT || s->restype == RTPOINT) {
      std::memcpy(r.scale, s->resval.point, sizeof r.scale);
      if (s->restype == RTPOINT) r.scale[2] = 0;
    } else if (!number(size, r.scale[0])) {
      return mvl_block_script_failed();
    }
  }
  // The block scale's own keyword list; its texts stay in the copy for the call.
  KvRbChain sizesymList(mvl_input_assoc_list(sizesym.get()));
  if (sizesym && sizesym->restype != RTNIL && (!sizesymList || !mvl_blkscale_lisp_c(sizesymList.get(), &r.sizesym)))
    return mvl_block_script_failed();
  // The snap settings of the scale input, and of the rotation input, which the insertion point
  // shares.
  kvnv_snapwizardex_par settingsScl, settingsAng;
  const bool withScl = snapScl && snapScl->restype != RTNIL, withAng = snapAng && snapAng->restype != RTNIL;
  if ((withScl && !mvl_input_snapwizard_par(snapScl.get(), &settingsScl)) ||
      (withAng && !mvl_input_snapwizard_par(snapAng.get(), &settingsAng)))
    return mvl_block_script_failed();
  mvl_al_att* atts = nullptr;
  mvl_blis_eed* eed = nullptr;
  // Holds references to the two list pointers, so it also frees lists attached after this line. It
  // has to stand before the first parse, because each later return, refusals included, relies on
  // it for the release.
  struct Owned {
    mvl_al_att*& atts;
    mvl_blis_eed*& eed;
    ~Owned() {
      mvl_al_att_free(&atts);
      mvl_blis_eed_free(&eed);
    }
  } owned{atts, eed};
  if (attri) {
    // The parser gets a separate cursor to move; attri keeps the head of the chain and remains its
    // owner.
    resbuf* cursor = attri.get();
    if (!mvl_att_lisp_c(&atts, &cursor)) return mvl_block_script_failed();
  }
  if (!mvl_block_script_eed(xdata, &eed)) return mvl_block_script_failed();
  if (xdatal && !mvl_unparen_value(xdatal)) return mvl_block_script_failed();
  // Ownership passes through the unwrapping: the chain is released to the function, and the list
  // it returns is the one to keep and free.
  if (xdatal) xdatal.reset(mvl_unwrap_group_lists(xdatal.release()));
  r.draggsnap = mvl_block_script_draggsnap(draggsnap);
  r.attri_man = attriMan;
  r.atts = atts;
  r.xdata = eed;
  r.xdatal = xdatal.get();
  common.into(r);
  r.size_man = sizeMan;
  r.scale1 = size1;
  r.trans = trans;
  r.ins_rtnone_possible = rtnone;
  r.keywords = keywords;
  pIns.into(r.in_ins);
  pScl.into(r.in_scl);
  pAng.into(r.in_ang);
  if (withScl) r.in_scl.snap_settings = &settingsScl;
  if (withAng) r.in_ins.snap_settings = r.in_ang.snap_settings = &settingsAng;
  int16_t changed = 0;
  const int result = mvl_alblock(&r, &changed);
  // A successful call answers nil in just one case: ATTRI was given and changed is still 0.
  // Without ATTRI the answer is T whatever changed holds.
  if (result == 1) return (changed || !attri) ? mvl_answer_t() : mvl_answer_nil();
  if (result == RTKWORD) {
    return mvl_answer(mvl_retstr(mvl_alblock_keyword_word().c_str()));
  }
  // A cancelled input and code 5000 give a plain nil without an error status; remaining codes,
  // such as 0, fall through to the refusal below.
  if (result == RTCAN || result == 5000) return mvl_answer_nil();
  return mvl_block_script_failed();
}

}  // namespace

// An empty string results when no keyword is available, so the caller can build the script string
// without a null check.
std::string mvl_alblock_keyword_word() {
  const char* entered = mvl_get_mvl_keyword();
  std::string word = entered ? entered : "";
  // The language-independent word follows the first blank and underscore: in "Links _Left" the
  // match is at 5, the first 7 characters go and "Left" remains. A keyword without that pair is
  // returned whole.
  const size_t global = word.find(" _");
  if (global != std::string::npos) word.erase(0, global + 2);
  return word;
}

namespace {

const mvl_cmd_descriptor kFunctions[] = {
    {"mvlalblockc", MVL_CMD_LISPFUNC, mvl_guarded<lispAlBlockC>},
};
// Nothing reads this variable; its initialiser is what registers the table.
[[maybe_unused]] const bool s_added = mvl_cmd_add_statics(kFunctions);

}  // namespace

bool mvl_block_script_point(const KvRbChain& value, double out[3]) {
  const resbuf* v = value.get();
  if (!v || (v->restype != RT3DPOINT && v->restype != RTPOINT)) return false;
  // Copies three coordinates in both cases and then overwrites Z for a 2-D point, whose third
  // value carries no meaning. On false, out is left untouched, which callers use to keep their
  // defaults.
  std::memcpy(out, v->resval.point, sizeof(double) * 3);
  if (v->restype == RTPOINT) out[2] = 0;
  return true;
}

// Strips the parentheses from value in place, so the caller's chain is changed afterwards. When
// the option is absent or nil, out is not written and must already be null.
bool mvl_block_script_eed(KvRbChain& value, mvl_blis_eed** out) {
  if (!value || value->restype == RTNIL) return true;
  if (!mvl_unparen_value(value)) return false;
  resbuf* cursor = value.get();
  return mvl_blis_eed_lisp_c(out, &cursor) != 0;
}

// The returned name points into value's chain and is valid only as long as that chain lives.
const char* mvl_block_script_draggsnap(const KvRbChain& value) {
  const resbuf* v = value.get();
  return v && v->restype == RTLB && v->next && v->next->restype == RTSTR ? v->next->resval.str : nullptr;
}

int mvl_block_script_failed() {
  mvl_retnil();
  return mvl_returnrserr();
}
