// Symbol selection (see symbol_selection.h) and its script function mvlsymsel.
#include "korvm/blocks/symbol_selection.h"

#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "korvane/db/kvdb.h"
#include "korvane/ed/input/kved_input.h"
#include "korvane/ed/kved_sysvars.h"
#include "korvm/app/command_registry.h"
#include "korvm/base/entity_access.h"
#include "korvm/base/getargs.h"
#include "korvm/base/late_bound.h"
#include "korvm/base/matrix.h"
#include "korvm/base/rb_list.h"
#include "korvm/base/script_call.h"
#include "korvm/base/selection.h"
#include "korvm/blocks/ecs_conversions.h"
#include "korvm/blocks/symmetry_lines.h"
#include "korvm/blocks/symmetry_lines_internal.h"
#include "korvm/input/prompts.h"
#include "korvm/input/script_input.h"
#include "korvm/input/selection_sets.h"
#include "korvm/input/snap_settings.h"
#include "mavren/mvl_heap.h"
#include "mavren/mvl_msg.h"

namespace {

const mvl_symsel_req kTemplate = [] {
  mvl_symsel_req t{};
  t.size = sizeof t;
  t.overshoot = -1.0;
  t.startOfi = 0x8000;
  t.endOfi = 0x8000;
  return t;
}();

// A chain of result nodes that frees itself (with the lists) unless handed out.
struct Nodes {
  mvl_symsel_erg* head = nullptr;
  mvl_symsel_erg** tail = &head;
  ~Nodes() { mvl_symsel_erg_free(head, 1); }
  mvl_symsel_erg* add() {
    auto* node = static_cast<mvl_symsel_erg*>(mvl_malloc(sizeof(mvl_symsel_erg)));
    if (!node) return nullptr;
    std::memset(node, 0, sizeof *node);
    *tail = node;
    tail = &node->next;
    return node;
  }
  mvl_symsel_erg* release() {
    mvl_symsel_erg* h = head;
    head = nullptr;
    tail = &head;
    return h;
  }
};

const char* message(const char* catalogue, int16_t number) {
  const char* text = nullptr;
  return mvl_msg(catalogue, number, &text) == 1 && text ? text : "";
}

// One point input; Enter asks again unless the request allows it. The host's answer: RT3DPOINT,
// RTNONE (allowed Enter), RTKWORD (allowed keyword), RTCAN, or 0.
int askPoint(const mvl_symsel_req& r, const char* prompt, bool first, const double* base, double out[3]) {
  for (;;) {
    if (first && r.keywords && *r.keywords && !mvl_initget(0, r.keywords)) return 0;
    MvlGetPointDesc d;
    d.prompt = prompt;
    d.snapModes = first ? r.startOfi : r.endOfi;
    d.sysvarList = first ? r.startSysvars : r.endSysvars;
    d.snapSettings = first ? r.startSnap : r.endSnap;
    KvRbChain rubber;
    if (base) {
      rubber.reset(kvutBuildList(RT3DPOINT, base, RTNONE));
      if (!rubber) return 0;
      d.dragMode = "rubber";
      d.dragArgs = rubber.get();
    }
    const int st = mvl_getpoint(&d);
    if (st == RT3DPOINT) {
      std::memcpy(out, d.resultPoint, sizeof d.resultPoint);
      return RT3DPOINT;
    }
    if (st == RTNONE && !r.allowEmpty) continue;
    if (st == RTNONE || st == RTCAN) return st;
    if (st == RTKWORD && first && r.keywords && *r.keywords) return RTKWORD;
    return 0;
  }
}

bool readVar(const char* name, resbuf& rb) { return kvedGetVar(name, &rb) == RTNORM; }

// The lines under the pick on the centre-line layers into nodes: 1 found, -1 none, 0 failure.
int existingLines(const mvl_symsel_req& r, const double pick[3], Nodes& nodes) {
  resbuf aperture{}, viewsize{}, screensize{};
  if (!readVar("APERTURE", aperture) || !readVar("VIEWSIZE", viewsize) || !readVar("SCREENSIZE", screensize) ||
      aperture.restype != RTSHORT || viewsize.restype != RTREAL || !(screensize.resval.point[1] > 0))
    return 0;
  const double h = aperture.resval.i16 * viewsize.resval.real / screensize.resval.point[1];
  const double low[3] = {pick[0] - h, pick[1] - h, pick[2]}, high[3] = {pick[0] + h, pick[1] + h, pick[2]};
  // The layer module's centre-line filter after the type; without the module no line is left out.
  KvRbChain filter(kvutBuildList(RTDXF0, "LINE", RTNONE));
  if (!filter) return 0;
  KvRbAppender more(filter);
  if (auto* centre = static_cast<resbuf*>(mvl_laycen())) more.append(centre);
  MvlSsgetRequest select;
  select.mode = "_C";
  select.point1 = low;
  select.point2 = high;
  select.filter = filter.get();
  const int st = mvl_ssget(&select);
  if (st == MVL_SSGET_NOTHING) return -1;
  if (st != MVL_SSGET_SELECTED) return 0;
  int32_t count = 0;
  bool ok = kvedSSLength(select.result, &count) == RTNORM;
  for (int32_t i = 0; ok && i < (r.multiple ? count : std::min(count, 1)); ++i) {
    kds_name line = {0, 0};
    mvl_symsel_erg* node = nullptr;
    ok = kvedSSName(select.result, i, line) == RTNORM && (node = nodes.add()) != nullptr;
    if (!ok) break;
    node->kind = 1;
    node->line[0] = line[0];
    node->line[1] = line[1];
    node->entityList = mvl_entget(line);
    const resbuf* p10 = node->entityList ? mvl_entassoc(10, node->entityList) : nullptr;
    const resbuf* p11 = node->entityList ? mvl_entassoc(11, node->entityList) : nullptr;
    double a[3], b[3];
    ok = p10 && p11 && mvl_wcs2ucs(a, p10->resval.point) && mvl_wcs2ucs(b, p11->resval.point) &&
         mvl_lot(a, b, pick, node->start);
    double along[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]}, unit[3];
    if (ok) mvl_normiere_vektor(along, unit);
    for (int k = 0; ok && k < 3; ++k) node->end[k] = node->start[k] + unit[k];
  }
  mvl_ssfree(select.result);
  return ok ? 1 : 0;
}

// Puts a group into an entity list: the first one of the code replaced, else appended.
bool setGroup(KvRbChain& list, resbuf* group) {
  if (!group) return false;
  for (resbuf** at = list.inout(); *at; at = &(*at)->next)
    if ((*at)->restype == group->restype) {
      group->next = (*at)->next;
      (*at)->next = nullptr;
      KvRbChain old(*at);
      *at = group;
      return true;
    }
  KvRbAppender(list).append(group);
  return true;
}

// The entity list of a line between the points (user system) that is not drawn: extended by the
// overshoot, in the world, on the centre-line layer's properties.
bool describedLine(const mvl_symsel_req& r, const double a[3], const double b[3], KvRbChain& list) {
  const double length = std::hypot(b[0] - a[0], b[1] - a[1], b[2] - a[2]);
  const double middle[3] = {(a[0] + b[0]) / 2, (a[1] + b[1]) / 2, (a[2] + b[2]) / 2};
  double overshoot = 0;
  if (!mvl_centre_overshoot(r.overshoot, r.scale, middle, length, overshoot)) return false;
  double from[3], to[3], unit[3];
  const double along[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
  mvl_normiere_vektor(along, unit);
  const double o = overshoot > 0 ? overshoot : 0;
  for (int k = 0; k < 3; ++k) {
    from[k] = a[k] - unit[k] * o;
    to[k] = b[k] + unit[k] * o;
  }
  double fromW[3], toW[3], z[3];
  if (!mvl_ucs2wcs(fromW, from) || !mvl_ucs2wcs(toW, to) || !mvl_v210_ucs(z)) return false;
  CentreLayer layer;
  if (!layer.ask(length + 2 * o, overshoot, r.stdlayer != 0)) return false;
  list.reset(kvutBuildList(RTDXF0, "LINE", 10, fromW, 11, toW, 210, z, RTNONE));
  if (!list || !setGroup(list, kvutBuildList(8, layer.data.layer, RTNONE))) return false;
  if (layer.data.linetype && *layer.data.linetype && !setGroup(list, kvutBuildList(6, layer.data.linetype, RTNONE)))
    return false;
  // A true colour as such, any other colour by its index.
  const KvCmColor colour = mvl_unpack_colour(layer.data.color);
  const bool trueColour = (static_cast<uint32_t>(layer.data.color) >> 24) == KvCmColor::kByColor;
  if (!setGroup(list, trueColour ? kvutBuildList(420, static_cast<int32_t>(layer.data.color & 0xFFFFFF), RTNONE)
                                 : kvutBuildList(62, static_cast<int>(colour.colorIndex()), RTNONE)))
    return false;
  return layer.data.lineweight == -1000 || setGroup(list, kvutBuildList(370, static_cast<int>(layer.data.lineweight), RTNONE));
}

int newLine(const mvl_symsel_req& r, const double first[3], Nodes& nodes) {
  double second[3];
  const int st = askPoint(r, message("mvlbas", 18), false, first, second);
  if (st == RTNONE) return 5000;
  if (st == RTCAN) return RTCAN;
  if (st != RT3DPOINT) return 0;
  mvl_symsel_erg* node = nodes.add();
  if (!node) return 0;
  std::memcpy(node->start, first, sizeof node->start);
  std::memcpy(node->end, second, sizeof node->end);
  if (r.virt) {
    KvRbChain list;
    if (!describedLine(r, first, second, list)) return 0;
    node->kind = 0;
    node->entityList = list.release();
    return 1;
  }
  mvl_symline_req line = *mvl_symline_template();
  std::memcpy(line.pt1, first, sizeof line.pt1);
  std::memcpy(line.pt2, second, sizeof line.pt2);
  line.overshoot = r.overshoot;
  line.scale = r.scale;
  line.stdlayer = r.stdlayer;
  if (mvl_symline(&line) != 1) return 0;
  node->kind = 1;
  node->line[0] = line.line[0];
  node->line[1] = line.line[1];
  node->entityList = mvl_entget(line.line);
  return node->entityList ? 1 : 0;
}

int symsel(mvl_symsel_req& r) {
  Nodes nodes;
  const char* prompt = r.prompt ? r.prompt : r.onlyNew ? message("mvlbas", 17) : message("mvldim", 20);
  double first[3];
  const int st = askPoint(r, prompt, true, nullptr, first);
  if (st == RTNONE) return 5000;
  if (st == RTCAN || st == RTKWORD) return st;
  if (st != RT3DPOINT) return 0;
  const int found = r.onlyNew ? -1 : existingLines(r, first, nodes);
  const int answer = found == -1 ? newLine(r, first, nodes) : found;
  if (answer == 1) r.result = nodes.release();
  return answer;
}

// ---------------------------------------------------------------------------------------------
// The script function.

// The element after a value (a whole list for a list).
const resbuf* after(const resbuf* rb) {
  int depth = 0;
  do {
    if (rb->restype == RTLB) ++depth;
    else if (rb->restype == RTLE || rb->restype == RTDOTE) --depth;
    rb = rb->next;
  } while (rb && depth > 0);
  return rb;
}

bool isT(const resbuf* rb) { return rb && rb->restype == RTT; }

bool realOf(const resbuf* rb, double& out) {
  if (rb && rb->restype == RTREAL) return out = rb->resval.real, true;
  if (rb && rb->restype == RTSHORT) return out = rb->resval.i16, true;
  return false;
}

bool settingOf(const resbuf* rb, int32_t& out) {
  if (rb && rb->restype == RTSHORT) return out = rb->resval.i16, true;
  if (rb && rb->restype == RTREAL && std::isfinite(rb->resval.real) && std::fabs(rb->resval.real) < 1e9)
    return out = static_cast<int32_t>(rb->resval.real), true;
  return false;
}

bool textOf(const resbuf* rb, const char*& out) {
  if (!rb || rb->restype != RTSTR) return false;
  out = rb->resval.str;
  return true;
}

// The keyword-value pairs among the arguments; false for a key with a value of the wrong kind.
bool takePairs(const resbuf* args, mvl_symsel_req& r) {
  for (const resbuf* rb = args; rb; rb = after(rb)) {
    if (rb->restype != RTSTR || !rb->resval.str || !rb->next) continue;
    const char* key = rb->resval.str;
    const resbuf* value = rb->next;
    struct Flag {
      const char* key;
      int16_t mvl_symsel_req::*field;
    };
    static const Flag kFlags[] = {{"VIRT", &mvl_symsel_req::virt},
                                  {"NORMLAY", &mvl_symsel_req::stdlayer},
                                  {"MULT", &mvl_symsel_req::multiple},
                                  {"ONLY_NEW", &mvl_symsel_req::onlyNew}};
    bool known = false, ok = true;
    for (const Flag& f : kFlags)
      if (!strcasecmp(key, f.key)) {
        known = true;
        if (isT(value)) r.*f.field = 1;
      }
    if (!strcasecmp(key, "D")) known = true, ok = realOf(value, r.overshoot);
    else if (!strcasecmp(key, "SCALEFAC")) known = true, ok = realOf(value, r.scale);
    else if (!strcasecmp(key, "STPOINT_OFI")) known = true, ok = settingOf(value, r.startOfi);
    else if (!strcasecmp(key, "ENDPOINT_OFI")) known = true, ok = settingOf(value, r.endOfi);
    else if (!strcasecmp(key, "PR")) known = true, ok = textOf(value, r.prompt);
    else if (!strcasecmp(key, "INITSTR")) known = true, ok = textOf(value, r.keywords);
    if (!ok) return false;
    if (known) rb = value;  // the value is no key
  }
  return true;
}

bool given(const KvRbChain& list) { return list && list->restype != RTNIL; }

bool addPoint(KvRbAppender& out, const char* key, const double p[3]) {
  return out.append(kvutBuildList(RTLB, RTSTR, key, RT3DPOINT, p, RTLE, RTNONE));
}

// The answer: per node ("STPOINT" p) ("ENDPOINT" p) ("EXIST" T/nil) ("ENTGET" list), each node's
// four in a list of their own with "MULT".
bool buildAnswer(const mvl_symsel_erg* chain, bool multiple, KvRbChain& answer) {
  KvRbAppender out(answer);
  bool exist = false;
  for (const mvl_symsel_erg* n = chain; n; n = n->next) {
    exist = exist || n->kind == 1;
    if (multiple && !out.add(RTLB)) return false;
    if (!addPoint(out, "STPOINT", n->start) || !addPoint(out, "ENDPOINT", n->end) ||
        !out.append(kvutBuildList(RTLB, RTSTR, "EXIST", exist ? RTT : RTNIL, RTLE, RTNONE)) ||
        !out.append(kvutBuildList(RTLB, RTSTR, "ENTGET", RTLB, RTNONE)) ||
        (n->entityList && !out.append(mvl_copylist(n->entityList, nullptr))) ||
        !out.append(kvutBuildList(RTLE, RTLE, RTNONE)))
      return false;
    if (multiple && !out.add(RTLE)) return false;
  }
  return true;
}

// (mvlsymsel ["PR" prompt] ["INITSTR" keywords] ["VIRT" T] ["NORMLAY" T] ["MULT" T] ["ONLY_NEW" T]
//  ["D" overshoot] ["SCALEFAC" s] ["STPOINT_OFI" n] ["ENDPOINT_OFI" n]
//  [(("STPOINT_OSWIZEX_PAR" l) ("STPOINT_SYSVARLIST" l) ("ENDPOINT_OSWIZEX_PAR" l) ("ENDPOINT_SYSVARLIST" l)
//    ("ALLOW_RTNONE" T))])
int lispSymSel() {
  mvl_set_mvl_trace(1);
  resbuf* args = mvl_getargs();
  mvl_symsel_req r = kTemplate;
  if (!takePairs(args, r)) return mvl_returnrserr();
  KvRbChain startSnapList, startSysvarList, endSnapList, endSysvarList;
  int16_t allowEmpty = -1;
  for (const resbuf* rb = args; rb; rb = after(rb)) {
    if (rb->restype != RTLB) continue;
    resbuf* cursor = const_cast<resbuf*>(rb);
    const char* failKey = nullptr;
    const short s = mvl_init_getassocargs(&failKey, &cursor, "STPOINT_OSWIZEX_PAR", 7600, startSnapList.out(),
                                          "STPOINT_SYSVARLIST", 7600, startSysvarList.out(), "ENDPOINT_OSWIZEX_PAR",
                                          7600, endSnapList.out(), "ENDPOINT_SYSVARLIST", 7600, endSysvarList.out(),
                                          "ALLOW_RTNONE", 8200, &allowEmpty, nullptr);
    if (s != 1 && s != 2 && s != 3) return mvl_returnrserr();
  }
  r.allowEmpty = allowEmpty == 1 ? 1 : 0;
  kvnv_snapwizardex_par startSnap, endSnap;
  if (given(startSnapList)) {
    if (!mvl_input_snapwizard_par(startSnapList.get(), &startSnap)) return mvl_returnrserr();
    r.startSnap = &startSnap;
  }
  if (given(endSnapList)) {
    if (!mvl_input_snapwizard_par(endSnapList.get(), &endSnap)) return mvl_returnrserr();
    r.endSnap = &endSnap;
  }
  KvRbChain startSysvars, endSysvars;
  if (given(startSysvarList)) {
    startSysvars.reset(mvl_input_unwrapped(startSysvarList.get()));
    r.startSysvars = startSysvars.get();
  }
  if (given(endSysvarList)) {
    endSysvars.reset(mvl_input_unwrapped(endSysvarList.get()));
    r.endSysvars = endSysvars.get();
  }

  const int st = mvl_symsel(&r);
  if (st == RTKWORD) return mvl_answer(mvl_retstr(mvl_get_mvl_keyword()));
  if (st == RTNONE || st == RTCAN) return mvl_answer_nil();
  if (st != 1) {
    mvl_retnil();
    return mvl_returnrserr();
  }
  KvRbChain answer;
  const bool built = buildAnswer(r.result, r.multiple != 0, answer);
  mvl_symsel_erg_free(r.result, 1);
  if (!built) return mvl_returnrserr();
  return answer ? mvl_answer_list(answer) : mvl_answer_nil();
}

const mvl_cmd_descriptor kFunctions[] = {
    {"mvlsymsel", MVL_CMD_LISPFUNC, mvl_guarded<lispSymSel>},
};
[[maybe_unused]] const bool s_added = mvl_cmd_add_statics(kFunctions);

}  // namespace

extern "C" {

const mvl_symsel_req* mvl_symsel_template(void) { return &kTemplate; }

int mvl_symsel(mvl_symsel_req* request) {
  if (!request) return 0;
  request->result = nullptr;
  try {
    return symsel(*request);
  } catch (...) {
    return 0;
  }
}

void mvl_symsel_erg_free(mvl_symsel_erg* chain, int withLists) {
  while (chain) {
    mvl_symsel_erg* next = chain->next;
    if (withLists) KvRbChain list(chain->entityList);
    mvl_free(chain);
    chain = next;
  }
}

}  // extern "C"
