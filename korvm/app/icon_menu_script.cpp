// The icon menu from keyword options: mvldclxicon.
#include "korvm/app/icon_menu.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "korvane/db/resbuf.h"
#include "korvane/ed/kved_script.h"
#include "korvane/ui/kds_dialogs.h"
#include "korvm/app/command_registry.h"
#include "korvm/app/help.h"
#include "korvm/base/getargs.h"
#include "korvm/base/script_call.h"
#include "mavren/cfg/mvl_cfg.h"
#include "mavren/mvl_heap.h"

// (mvldclxicon '((KEY value) ...)): the icon menu from keyword options.
namespace {

// A keyword menu: the record first, so that the callbacks find the rest.
struct KeywordMenu {
  MvlDclIconRec record{};
  // The strings must not move once copied, because the record holds raw pointers into them.
  std::vector<std::string> texts;  // owns every text the record points to
  const char* slides[kMvlIconMenuMaxIcons] = {};
  const char* labels[kMvlIconMenuMaxIcons] = {};
  const char* actions[kMvlIconMenuMaxIcons] = {};
  // Filled by keywordAccept and handed on by runKeywordMenu once the menu is accepted.
  KvRbChain result;
};

// Declared ahead because a "+name" action makes runAction and runKeywordMenu call each other.
int runKeywordMenu(resbuf* options, KvRbChain& result);

// The elements of a list value (markers of inner lists left out): texts, or null for others.
// False when the value is no list or holds more than 25 entries.
bool listTexts(const KvRbChain& value, std::vector<const resbuf*>& out) {
  // Inner lists are flattened: (("a" "b") "c") gives three entries. The entries point into value,
  // so value must outlive out. A missing or nil value counts as an empty list.
  out.clear();
  if (!value || value->restype == RTNIL) return true;
  if (value->restype != RTLB) return false;
  int depth = 0;
  for (const resbuf* rb = value.get(); rb; rb = rb->next) {
    if (rb->restype == RTLB) {
      ++depth;
    } else if (rb->restype == RTLE || rb->restype == RTDOTE) {
      // Depth returns to 0 at the parenthesis that closes the outer list, so nothing behind it is
      // read.
      if (--depth == 0) break;
    } else {
      out.push_back(rb);
    }
  }
  return out.size() <= static_cast<size_t>(kMvlIconMenuMaxIcons);
}

const char* text(const resbuf* rb) { return rb && rb->restype == RTSTR && rb->resval.str ? rb->resval.str : nullptr; }

// Runs an action: "+name" a nested menu from the options held by the symbol, "-name" the function
// call held by the symbol, anything else is the result itself. False when it failed.
bool runAction(const char* action, KvRbChain& result) {
  if (!action) return false;
  if (action[0] == '+' || action[0] == '-') {
    KvRbChain held;
    if (kvedGetSym(action + 1, held.out()) != RTNORM || !held || held->restype != RTLB) return false;
    // A nested menu that is cancelled answers 2 and so counts as failed; keywordAccept then
    // returns 0 and the outer menu stays open.
    if (action[0] == '+') return runKeywordMenu(held.get(), result) == 1;
    // The call without its outer parentheses.
    resbuf* inner = held->next;
    resbuf* last = nullptr;
    // Ends with last on the element before the final one. For (f "x") the chain is open, f, "x",
    // close: last is "x", and its next is the closing parenthesis.
    for (resbuf* rb = inner; rb && rb->next; rb = rb->next) last = rb;
    if (!inner || inner->restype == RTLE || !last) return false;
    resbuf* closing = last->next;
    // Cut off for the call only. It is linked back right after, so that held again owns its whole
    // chain.
    last->next = nullptr;
    resbuf* called = nullptr;
    int status = kvedInvoke(inner, &called);
    last->next = closing;
    KvRbChain got(called);
    // A function that returns nil, nothing or void counts as failed, which lets it keep the menu
    // open.
    if (status != RTNORM || !got || got->restype == RTNIL || got->restype == RTNONE || got->restype == RTVOID) return false;
    result = std::move(got);
    return true;
  }
  resbuf* rb = kvutNewRb(RTSTR);
  if (!rb) return false;
  rb->resval.str = mvl_strdup(action);
  result.reset(rb);
  return true;
}

int keywordAccept(MvlDclIconRec* r) {
  // Valid just for records inside a KeywordMenu: the record is its first member, so both share one
  // address.
  KeywordMenu* menu = reinterpret_cast<KeywordMenu*>(r);
  // An initial mask may hold bits beyond the icons: only an icon of the menu has an action.
  if (r->current > 0 && r->current <= r->count && r->actions && r->actions[r->current - 1]) {
    KvRbChain result;
    // Runs before any symbol is set, so a failed action leaves without reporting a selection.
    // After a nested menu has set the same symbols, this menu's values replace them below.
    if (!runAction(r->actions[r->current - 1], result)) return 0;
    menu->result = std::move(result);
  }
  if (r->flags & MVL_ICON_MULTI) {
    std::string flags;
    // One character for each icon, from icon 1 on: icons 1 and 3 of 4 give "1010". Mask bits
    // beyond count are left out.
    for (int i = 0; i < r->count; ++i) flags += mvlIconSelected(r, i) ? '1' : '0';
    resbuf rb{};
    rb.restype = RTSTR;
    rb.resval.str = flags.data();
    kvedPutSym("mvldcliconret", &rb);
  } else {
    resbuf rb{};
    rb.restype = RTSHORT;
    rb.resval.i16 = static_cast<int16_t>(r->current);
    kvedPutSym("mvldcliconret", &rb);
  }
  resbuf mask{};
  mask.restype = RTREAL;
  // Goes through unsigned so that bit 31 does not turn the number negative: icons 1 and 3 give
  // 5.0, bit 31 alone 2147483648.0.
  mask.resval.real = static_cast<double>(static_cast<uint32_t>(r->selection));
  kvedPutSym("mvldcliconima", &mask);
  return 1;
}

int keywordAdditional(MvlDclIconRec* r) {
  KvRbChain ignored;
  // Neither the result nor a failure matters here: the dialog stays open, and mvlIconMenuAction
  // does not read the answer.
  runAction(r->additionalAction, ignored);
  return 1;
}

// 1 accepted (result set), 2 not accepted, 0 failed, -1 bad options.
int runKeywordMenu(resbuf* options, KvRbChain& result) {
  KvRbChain head, lib, error, ima, comint, imalis, texlis, comlis, butno, pressed, multi, onoff, oldlook, oneclick,
      abortFlag, additional, shadow, addText, addCallback, help, prev;
  const char* failKey = nullptr;
  resbuf* arg = options;
  short r = mvl_init_getassocargs(
      &failKey, &arg, "HEAD", kKeyOptList, head.out(), "LIB", kKeyOptList, lib.out(), "ERROR", kKeyOptList, error.out(),
      "IMA", kKeyOptList, ima.out(), "COMINT", kKeyOptList, comint.out(), "IMALIS", kKeyOptList, imalis.out(), "TEXLIS",
      kKeyOptList, texlis.out(), "COMLIS", kKeyOptList, comlis.out(), "BUTNO", kKeyOptList, butno.out(), "PRESSED",
      kKeyOptList, pressed.out(), "MULTI", kKeyOptList, multi.out(), "ONOFF", kKeyOptList, onoff.out(), "OLDLOOK",
      kKeyOptList, oldlook.out(), "ONECLICK", kKeyOptList, oneclick.out(), "ABORT", kKeyOptList, abortFlag.out(),
      "ADDITIONALBUTTON", kKeyOptList, additional.out(), "SHADOW", kKeyOptList, shadow.out(), "ADDITIONALTEXT",
      kKeyOptList, addText.out(), "ADDITIONALCALLBACK", kKeyOptList, addCallback.out(), "HELP", kKeyOptList, help.out(),
      "PREV", kKeyOptList, prev.out(), nullptr);
  if (r != 1 && r != 2) return -1;
  if (prev) return -1;
  auto menu = std::make_unique<KeywordMenu>();
  MvlDclIconRec& rec = menu->record;
  // Texts are copied once; the record points into the copies (reserved first: no reallocation).
  menu->texts.reserve(4 + 3 * kMvlIconMenuMaxIcons + 4);
  // At most 81 texts are copied: five single options, three lists of 25 and the additional action.
  // The 83 places reserved hold them; any new copied option must fit too, because a reallocation
  // would leave the record's pointers dangling.
  auto copy = [&](const resbuf* rb) -> const char* {
    const char* t = text(rb);
    if (!t) return nullptr;
    menu->texts.emplace_back(t);
    return menu->texts.back().c_str();
  };
  rec.head = copy(head.get());
  rec.library = copy(lib.get());
  rec.errorText = copy(error.get());
  rec.help = copy(help.get());
  rec.additionalText = copy(addText.get());
  // An option counts as set only when its value is T; any other value, numbers and strings
  // included, leaves the bit off.
  auto flag = [](const KvRbChain& v, int bit) { return v && v->restype == RTT ? bit : 0; };
  rec.flags = flag(multi, MVL_ICON_MULTI) | flag(onoff, MVL_ICON_ONOFF) | flag(oldlook, MVL_ICON_OLDLOOK) |
              flag(oneclick, MVL_ICON_ONECLICK) | flag(abortFlag, MVL_ICON_ABORT) |
              flag(additional, MVL_ICON_ADDITIONAL) | flag(shadow, MVL_ICON_SHADOW);
  std::vector<const resbuf*> names, labels, actions;
  if (!listTexts(texlis, labels) || !listTexts(comlis, actions)) return -1;
  int count = 0;
  // A string for IMA selects the single image, and IMALIS is then not read.
  if (ima && text(ima.get())) {
    rec.flags |= MVL_ICON_SINGLEIMAGE;
    menu->slides[0] = copy(ima.get());
    if (comint && (comint->restype == RTSHORT || comint->restype == RTLONG))
      count = comint->restype == RTSHORT ? comint->resval.i16 : comint->resval.i32;
    if (count < 0 || count > kMvlIconMenuMaxIcons) return -1;
  } else {
    if (!listTexts(imalis, names)) return -1;
    count = static_cast<int>(names.size());
    for (size_t i = 0; i < names.size(); ++i) menu->slides[i] = copy(names[i]);
  }
  // The longest source decides: COMINT 4 with 6 labels makes 6 icons. With 3 slides and 2 labels,
  // icon 3 has a null label and is disabled. A count of 0 passes here and is refused by
  // mvl_dclicon.
  count = std::max({count, static_cast<int>(labels.size()), static_cast<int>(actions.size())});
  rec.count = count;
  rec.slides = menu->slides;
  // The array is attached only when TEXLIS was given, since an attached array full of nulls would
  // disable every icon.
  if (texlis && texlis->restype != RTNIL) {
    for (size_t i = 0; i < labels.size(); ++i) menu->labels[i] = copy(labels[i]);
    rec.labels = menu->labels;
  }
  if (comlis && comlis->restype != RTNIL) {
    for (size_t i = 0; i < actions.size(); ++i) menu->actions[i] = copy(actions[i]);
    rec.actions = menu->actions;
  }
  if (pressed && pressed->restype == RTREAL) {
    // A mask of 32 bits: a value outside them (or no number) is refused, not wrapped.
    double v = pressed->resval.real;
    // Written as a negated range so that NaN, for which both comparisons are false, is refused as
    // well.
    if (!(v > -2147483649.0 && v < 4294967296.0)) return -1;
    // The step through int64_t keeps negative input defined: -1.0 sets all 32 bits, and
    // 3000000000.0 keeps its bit pattern.
    rec.selection = static_cast<int32_t>(static_cast<uint32_t>(static_cast<int64_t>(v)));
  } else if (pressed && pressed->restype == RTSHORT) {
    rec.selection = pressed->resval.i16;
  }
  // Applied after PRESSED and replaces its mask: BUTNO 3 selects icon 3 alone, mask 4.
  if (butno && butno->restype == RTSHORT && butno->resval.i16 >= 1 && butno->resval.i16 <= 32)
    rec.selection = static_cast<int32_t>(1u << (butno->resval.i16 - 1));
  rec.accept = keywordAccept;
  if (addCallback && text(addCallback.get())) {
    rec.additionalAction = copy(addCallback.get());
    rec.additional = keywordAdditional;
  }
  int answer = mvl_dclicon(&rec);
  if (answer == 1) result = std::move(menu->result);
  return answer;
}

int mvldclxicon() {
  mvl_set_mvl_trace(1);
  mvl_retstr("");
  KvRbChain result;
  int answer = runKeywordMenu(mvl_getargs(), result);
  // Bad options (-1) and a refused or failed menu (0) end alike in the error answer, while a menu
  // closed without accepting gives nil below.
  if (answer <= 0) return mvl_returnrserr();
  if (answer != 1) return mvl_answer_nil();
  // Accepted, but the chosen icon had no action or none was chosen. The empty string keeps this
  // apart from the nil of a cancelled menu.
  if (!result) return mvl_answer(mvl_retstr(""));
  if (result->restype == RTLB) return mvl_answer_list(result);
  return mvl_answer(mvl_retval(result.get()));
}

const mvl_cmd_descriptor kIconFunctions[] = {
    {"mvldclxicon", MVL_CMD_LISPFUNC, mvldclxicon},
};
// The initialiser registers the table during static initialisation; the variable itself is never
// read.
[[maybe_unused]] const bool s_iconFunctionsAdded = mvl_cmd_add_statics(kIconFunctions);

}  // namespace
