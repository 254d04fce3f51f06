// Icon menus: choosing the dialog, drawing the icons and following the clicks.
#include "korvm/app/icon_menu.h"

#include <algorithm>
#include <cstdlib>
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
#include "korvm/input/input_services.h"
#include "mavren/cfg/mvl_cfg.h"
#include "mavren/mvl_heap.h"

namespace {

constexpr int kMaxIcons = 25;
constexpr size_t kMaxSlideRef = 511;
constexpr size_t kMaxHelpRef = 127;

struct Colours {
  short sldColBg = 0, hlColSel = 0, crossCol = 0;
};
Colours g_colours;

// What a running menu knows beside its record.
struct Running {
  MvlDclIconRec* record;
  std::string library;  // the record's library, or the configured slide path
};

void readColours() {
  MvlCfgObject* section = mvl_cfggetat(nullptr, "mvl@dialog");
  if (!section) return;
  struct Key {
    const char* name;
    short* value;
  } keys[] = {{"SLDCOLBG", &g_colours.sldColBg}, {"HLCOLSEL", &g_colours.hlColSel}, {"CROSSCOL", &g_colours.crossCol}};
  for (const Key& k : keys)
    if (const int16_t* v = static_cast<const int16_t*>(mvl_cfgget(section, k.name))) *k.value = *v;
}

// Rows and columns of the single image by icon count.
void layout(int count, int& rows, int& columns) {
  static const int table[26][2] = {{1, 1}, {1, 1}, {1, 2}, {1, 3}, {2, 2}, {2, 3}, {2, 3}, {2, 4}, {2, 4},
                                   {3, 3}, {3, 4}, {3, 4}, {3, 4}, {4, 4}, {4, 4}, {4, 4}, {4, 4}, {4, 5},
                                   {4, 5}, {4, 5}, {4, 5}, {5, 5}, {5, 5}, {5, 5}, {5, 5}, {5, 5}};
  if (count < 1 || count > kMaxIcons) count = 1;
  rows = table[count][0];
  columns = table[count][1];
}

// The cell of icon i (0-based) inside a tile of width w and height h.
void cell(int count, int i, int w, int h, int& x0, int& y0, int& x1, int& y1) {
  int rows, columns;
  layout(count, rows, columns);
  double cw = static_cast<double>(w) / columns, ch = static_cast<double>(h) / rows;
  int row = i / columns, column = i % columns;
  x0 = static_cast<int>(cw * column);
  x1 = static_cast<int>(cw * (column + 1) - 1);
  y0 = static_cast<int>(ch * row);
  y1 = static_cast<int>(ch * (row + 1) - 1);
}

bool disabled(const MvlDclIconRec* r, int i) { return r->labels && !r->labels[i]; }
bool selected(const MvlDclIconRec* r, int i) { return (static_cast<uint32_t>(r->selection) >> i) & 1u; }

int lowestSelected(int32_t mask) {
  for (int i = 0; i < 32; ++i)
    if ((static_cast<uint32_t>(mask) >> i) & 1u) return i + 1;
  return 0;
}

void squares(int x0, int y0, int x1, int y1, int colour) {
  for (int inset : {2, 4, 6}) mvl_dcl_square(x0 + inset, y0 + inset, x1 - inset, y1 - inset, colour, colour);
}

void drawIcon(kds_hdlg dialog, const Running& run, int i, bool initial) {
  const MvlDclIconRec* r = run.record;
  const bool old = r->flags & MVL_ICON_OLDLOOK;
  std::string style;
  if (r->flags & MVL_ICON_SINGLEIMAGE) {
    short w = 0, h = 0;
    kds_dimensions_tile(dialog, "ima", &w, &h);
    int x0, y0, x1, y1;
    cell(r->count, i, w, h, x0, y0, x1, y1);
    if (!initial) kds_start_image(dialog, "ima");
    if (old) {
      mvl_dcl_square(x0, y0, x1, y1, g_colours.hlColSel, g_colours.hlColSel);
      if (initial) kds_fill_image(x0 + 1, y0 + 1, x1 - x0 - 1, y1 - y0 - 1, g_colours.sldColBg);
      if (selected(r, i))
        squares(x0, y0, x1, y1, g_colours.hlColSel);
      else if (!initial)
        squares(x0, y0, x1, y1, g_colours.sldColBg);
      --x1;
      --y1;
    } else {
      style = "3";
      if (r->flags & MVL_ICON_MULTI)
        style += "t";
      else if (!(r->flags & MVL_ICON_ONECLICK))
        style += "r";
      if (disabled(r, i)) style += "d";
      if (selected(r, i)) style += "i";
    }
    if (!initial) style += "o";
    if (!disabled(r, i))
      mvl_dclshowslide(nullptr, x0, y0, x1, y1, style.c_str());
    else
      kds_fill_image(x0, y0, x1 - x0 + 1, y1 - y0 + 1, -15);
    if (!initial) kds_end_image();
    return;
  }
  std::string key = "im" + std::to_string(i + 1);
  short w = 0, h = 0;
  kds_dimensions_tile(dialog, key.c_str(), &w, &h);
  kds_start_image(dialog, key.c_str());
  std::string slide = run.library + (r->slides && r->slides[i] ? r->slides[i] : "");
  if (old) {
    kds_fill_image(0, 0, w, h, 0);
    if (selected(r, i)) squares(0, 0, w - 1, h - 1, g_colours.hlColSel);
    mvl_dclshowslide(slide.c_str(), 1, 1, w - 1, h - 1, "");
    if (disabled(r, i))
      for (int pass = 0; pass < 4; ++pass) {
        kds_vector_image(5 + pass, 5, w - 6, h - 6 - pass, g_colours.crossCol);
        kds_vector_image(5 + pass, h - 6, w - 6, 5 + pass, g_colours.crossCol);
      }
  } else {
    style = "3";
    if (r->flags & MVL_ICON_SHADOW) style += "s";
    if (r->flags & MVL_ICON_MULTI)
      style += "t";
    else if (!(r->flags & MVL_ICON_ONECLICK))
      style += "r";
    if (disabled(r, i)) style += "d";
    if (selected(r, i)) style += "i";
    mvl_dclshowslide(slide.c_str(), 0, 0, w - 1, h - 1, style.c_str());
  }
  kds_end_image();
}

void finish(kds_hdlg dialog, MvlDclIconRec* r) {
  r->current = lowestSelected(r->selection);
  if (!r->accept || r->accept(r)) mvl_dcldone(dialog, 1);
}

// The icon of a pick point in the single image: the first cell that holds it strictly inside.
int iconAt(kds_hdlg dialog, const MvlDclIconRec* r, long x, long y) {
  short w = 0, h = 0;
  kds_dimensions_tile(dialog, "ima", &w, &h);
  for (int i = 0; i < r->count; ++i) {
    int x0, y0, x1, y1;
    cell(r->count, i, w, h, x0, y0, x1, y1);
    if (x > x0 && x < x1 && y > y0 && y < y1) return i + 1;
  }
  return r->count + 1;
}

bool tooLong(const char* text, size_t limit) { return text && std::strlen(text) > limit; }

}  // namespace

int mvlIconMenuHelp(const char* reference) {
  if (!reference || tooLong(reference, kMaxHelpRef)) return 0;
  std::string ref = reference;
  size_t colon = ref.find(':');
  if (colon != std::string::npos && colon + 1 < ref.size())
    return mvl_help_formod(ref.c_str() + colon + 1, ref.substr(0, colon).c_str());
  return mvl_help(ref.c_str(), nullptr);
}

void mvlIconMenuAction(kds_callback_packet* p) {
  try {
    if (!p || p->reason != KDS_CBR_SELECT || !p->tile) return;
    Running* run = static_cast<Running*>(mvl_dclgetdata(p->dialog));
    if (!run) return;
    MvlDclIconRec* r = run->record;
    std::string key(p->tile, strnlen(p->tile, 31));
    if (key == "accept") {
      finish(p->dialog, r);
    } else if (key == "cancel") {
      mvl_dcldone(p->dialog, 0);
    } else if (key == "additional") {
      if (r->additional)
        r->additional(r);
      else
        mvl_dcldone(p->dialog, 200);
    } else if (key == "help") {
      mvlIconMenuHelp(r->help);
    } else if (key == "abort") {
      mvl_dclterm(3);
    } else if (key.rfind("im", 0) == 0) {
      int n = 0;
      if (r->flags & MVL_ICON_SINGLEIMAGE) {
        n = iconAt(p->dialog, r, p->x, p->y);
      } else {
        const char* digits = key.c_str() + 2;
        n = *digits ? std::atoi(digits) : 0;
      }
      if (n < 1 || n > r->count || disabled(r, n - 1)) return;
      if (!(r->flags & MVL_ICON_MULTI)) {
        int low = lowestSelected(r->selection);
        if (low && !((r->flags & MVL_ICON_ONOFF) && low == n) && low <= r->count) {
          r->selection &= ~static_cast<int32_t>(1u << (low - 1));
          drawIcon(p->dialog, *run, low - 1, false);
        } else if (low && low != n) {
          r->selection &= ~static_cast<int32_t>(1u << (low - 1));
        }
      }
      r->selection ^= static_cast<int32_t>(1u << (n - 1));
      drawIcon(p->dialog, *run, n - 1, false);
      r->current = n;
      if (r->flags & MVL_ICON_ONECLICK) finish(p->dialog, r);
    }
  } catch (...) {
  }
}

namespace {
void action(kds_callback_packet* p) { mvlIconMenuAction(p); }
}  // namespace

extern "C" int mvl_dclicon(MvlDclIconRec* r) {
  try {
    const char* slb = static_cast<const char*>(mvl_cfgget(nullptr, "mvl@paths@slbpath"));
    std::string slbPath = slb ? slb : "";
    if (slbPath.size() > kMaxSlideRef) slbPath.clear();
    readColours();
    if (!r) return 0;
    // Requests the dialog cannot hold are refused, never cut.
    if (r->count < 1 || r->count > kMaxIcons || tooLong(r->help, kMaxHelpRef)) return 0;
    Running run{r, r->library ? r->library : slbPath};
    const bool single = r->flags & MVL_ICON_SINGLEIMAGE;
    for (int i = 0; i < (single ? 1 : r->count); ++i) {
      const char* name = r->slides && r->slides[i] ? r->slides[i] : "";
      if (run.library.size() + std::strlen(name) > kMaxSlideRef) return 0;
    }
    int id = 0;
    if (mvl_dclload("mvl", "mavren", &id) != 1) return 0;
    std::string name;
    if (single) {
      name = r->count > 16 ? "mvlico2b" : "mvlico2m";
      if (r->flags & MVL_ICON_ADDITIONAL) name += "plus";
      if (!(r->flags & MVL_ICON_ABORT)) name += "_o";
    } else {
      name = "mvlicon" + std::to_string(r->count);
    }
    if (r->flags & MVL_ICON_ONECLICK) name += "NOK";
    kds_hdlg dialog = nullptr;
    if (mvl_dclnew(name.c_str(), id, action, &dialog) != RTNORM || !dialog) return 0;
    if (r->flags & MVL_ICON_ONECLICK) kds_mode_tile(dialog, "accept", KDS_MODE_DISABLE);
    if (single) {
      if (r->head) kds_set_tile(dialog, "text", r->head);
      short w = 0, h = 0;
      kds_dimensions_tile(dialog, "ima", &w, &h);
      kds_start_image(dialog, "ima");
      for (int i = 0; i < r->count; ++i) drawIcon(dialog, run, i, true);
      std::string style = "f";
      if (!(r->flags & MVL_ICON_OLDLOOK)) style += "m";
      if (r->flags & MVL_ICON_SHADOW) style += "s";
      std::string slide = run.library + (r->slides && r->slides[0] ? r->slides[0] : "");
      mvl_dclshowslide(slide.c_str(), 0, 0, w - 1, h - 1, style.c_str());
      kds_end_image();
    } else {
      if (!(r->flags & MVL_ICON_ABORT)) kds_mode_tile(dialog, "abort", KDS_MODE_DISABLE);
      if (r->head) kds_set_tile(dialog, "text", r->head);
      for (int i = 0; i < r->count; ++i) {
        drawIcon(dialog, run, i, true);
      }
      if (r->labels)
        for (int i = 0; i < r->count; ++i) {
          std::string key = "text" + std::to_string(i + 1);
          kds_set_tile(dialog, key.c_str(), r->labels[i] ? r->labels[i] : r->errorText ? r->errorText : "");
        }
    }
    if (r->help)
      mvl_dclaction(dialog, "help", action);
    else
      kds_mode_tile(dialog, "help", KDS_MODE_DISABLE);
    mvldial_dia(dialog);
    int status = 0;
    if (mvl_dclsetdata(dialog, &run) != 1) return 0;
    if (mvl_dclstart(dialog, &status) != RTNORM) return 0;
    return status == 1 ? 1 : 2;
  } catch (...) {
    return 0;
  }
}

// ---------------------------------------------------------------------------------------------
// (mvldclxicon '((KEY value) ...)): the icon menu from keyword options.
namespace {

constexpr int kOptionalList = 7200;

// A keyword menu: the record first, so that the callbacks find the rest.
struct KeywordMenu {
  MvlDclIconRec record{};
  std::vector<std::string> texts;  // owns every text the record points to
  const char* slides[kMaxIcons] = {};
  const char* labels[kMaxIcons] = {};
  const char* actions[kMaxIcons] = {};
  KvRbChain result;
};

int runKeywordMenu(resbuf* options, KvRbChain& result);

// The elements of a list value (markers of inner lists left out): texts, or null for others.
// False when the value is no list or holds more than 25 entries.
bool listTexts(const KvRbChain& value, std::vector<const resbuf*>& out) {
  out.clear();
  if (!value || value->restype == RTNIL) return true;
  if (value->restype != RTLB) return false;
  int depth = 0;
  for (const resbuf* rb = value.get(); rb; rb = rb->next) {
    if (rb->restype == RTLB) {
      ++depth;
    } else if (rb->restype == RTLE || rb->restype == RTDOTE) {
      if (--depth == 0) break;
    } else {
      out.push_back(rb);
    }
  }
  return out.size() <= static_cast<size_t>(kMaxIcons);
}

const char* text(const resbuf* rb) { return rb && rb->restype == RTSTR && rb->resval.str ? rb->resval.str : nullptr; }

// Runs an action: "+name" a nested menu from the options held by the symbol, "-name" the function
// call held by the symbol, anything else is the result itself. False when it failed.
bool runAction(const char* action, KvRbChain& result) {
  if (!action) return false;
  if (action[0] == '+' || action[0] == '-') {
    KvRbChain held;
    if (kvedGetSym(action + 1, held.out()) != RTNORM || !held || held->restype != RTLB) return false;
    if (action[0] == '+') return runKeywordMenu(held.get(), result) == 1;
    // The call without its outer parentheses.
    resbuf* inner = held->next;
    resbuf* last = nullptr;
    for (resbuf* rb = inner; rb && rb->next; rb = rb->next) last = rb;
    if (!inner || inner->restype == RTLE || !last) return false;
    resbuf* closing = last->next;
    last->next = nullptr;
    resbuf* called = nullptr;
    int status = kvedInvoke(inner, &called);
    last->next = closing;
    KvRbChain got(called);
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
  KeywordMenu* menu = reinterpret_cast<KeywordMenu*>(r);
  // An initial mask may hold bits beyond the icons: only an icon of the menu has an action.
  if (r->current > 0 && r->current <= r->count && r->actions && r->actions[r->current - 1]) {
    KvRbChain result;
    if (!runAction(r->actions[r->current - 1], result)) return 0;
    menu->result = std::move(result);
  }
  if (r->flags & MVL_ICON_MULTI) {
    std::string flags;
    for (int i = 0; i < r->count; ++i) flags += selected(r, i) ? '1' : '0';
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
  mask.resval.real = static_cast<double>(static_cast<uint32_t>(r->selection));
  kvedPutSym("mvldcliconima", &mask);
  return 1;
}

int keywordAdditional(MvlDclIconRec* r) {
  KvRbChain ignored;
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
      &failKey, &arg, "HEAD", kOptionalList, head.out(), "LIB", kOptionalList, lib.out(), "ERROR", kOptionalList,
      error.out(), "IMA", kOptionalList, ima.out(), "COMINT", kOptionalList, comint.out(), "IMALIS", kOptionalList,
      imalis.out(), "TEXLIS", kOptionalList, texlis.out(), "COMLIS", kOptionalList, comlis.out(), "BUTNO",
      kOptionalList, butno.out(), "PRESSED", kOptionalList, pressed.out(), "MULTI", kOptionalList, multi.out(),
      "ONOFF", kOptionalList, onoff.out(), "OLDLOOK", kOptionalList, oldlook.out(), "ONECLICK", kOptionalList,
      oneclick.out(), "ABORT", kOptionalList, abortFlag.out(), "ADDITIONALBUTTON", kOptionalList, additional.out(),
      "SHADOW", kOptionalList, shadow.out(), "ADDITIONALTEXT", kOptionalList, addText.out(), "ADDITIONALCALLBACK",
      kOptionalList, addCallback.out(), "HELP", kOptionalList, help.out(), "PREV", kOptionalList, prev.out(), nullptr);
  if (r != 1 && r != 2) return -1;
  if (prev) return -1;
  auto menu = std::make_unique<KeywordMenu>();
  MvlDclIconRec& rec = menu->record;
  // Texts are copied once; the record points into the copies (reserved first: no reallocation).
  menu->texts.reserve(4 + 3 * kMaxIcons + 4);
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
  auto flag = [](const KvRbChain& v, int bit) { return v && v->restype == RTT ? bit : 0; };
  rec.flags = flag(multi, MVL_ICON_MULTI) | flag(onoff, MVL_ICON_ONOFF) | flag(oldlook, MVL_ICON_OLDLOOK) |
              flag(oneclick, MVL_ICON_ONECLICK) | flag(abortFlag, MVL_ICON_ABORT) |
              flag(additional, MVL_ICON_ADDITIONAL) | flag(shadow, MVL_ICON_SHADOW);
  std::vector<const resbuf*> names, labels, actions;
  if (!listTexts(texlis, labels) || !listTexts(comlis, actions)) return -1;
  int count = 0;
  if (ima && text(ima.get())) {
    rec.flags |= MVL_ICON_SINGLEIMAGE;
    menu->slides[0] = copy(ima.get());
    if (comint && (comint->restype == RTSHORT || comint->restype == RTLONG))
      count = comint->restype == RTSHORT ? comint->resval.i16 : comint->resval.i32;
    if (count < 0 || count > kMaxIcons) return -1;
  } else {
    if (!listTexts(imalis, names)) return -1;
    count = static_cast<int>(names.size());
    for (size_t i = 0; i < names.size(); ++i) menu->slides[i] = copy(names[i]);
  }
  count = std::max({count, static_cast<int>(labels.size()), static_cast<int>(actions.size())});
  rec.count = count;
  rec.slides = menu->slides;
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
    if (!(v > -2147483649.0 && v < 4294967296.0)) return -1;
    rec.selection = static_cast<int32_t>(static_cast<uint32_t>(static_cast<int64_t>(v)));
  } else if (pressed && pressed->restype == RTSHORT) {
    rec.selection = pressed->resval.i16;
  }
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
  if (answer <= 0) return mvl_returnrserr();
  if (answer != 1) return mvl_answer_nil();
  if (!result) return mvl_answer(mvl_retstr(""));
  if (result->restype == RTLB) return mvl_answer_list(result);
  return mvl_answer(mvl_retval(result.get()));
}

const mvl_cmd_descriptor kIconFunctions[] = {
    {"mvldclxicon", MVL_CMD_LISPFUNC, mvldclxicon},
};
[[maybe_unused]] const bool s_iconFunctionsAdded = mvl_cmd_add_statics(kIconFunctions);

}  // namespace
