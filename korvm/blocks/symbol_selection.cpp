// Symbol selection (see symbol_selection.h); its script function is in symbol_selection_script.cpp.
#include "korvm/blocks/symbol_selection.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "korvane/db/kvdb.h"
#include "korvane/ed/input/kved_input.h"
#include "korvane/ed/kved_sysvars.h"
#include "korvm/base/entity_access.h"
#include "korvm/base/late_bound.h"
#include "korvm/base/matrix.h"
#include "korvm/base/rb_list.h"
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

// Fields not set here are zero, so a request copied from this template starts with null pointers
// and all switches off.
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
  // While the chain is empty, tail points into this object itself, so it is handed around by
  // reference and not copied.
  mvl_symsel_erg* head = nullptr;
  mvl_symsel_erg** tail = &head;
  ~Nodes() { mvl_symsel_erg_free(head, 1); }
  mvl_symsel_erg* add() {
    auto* node = static_cast<mvl_symsel_erg*>(mvl_malloc(sizeof(mvl_symsel_erg)));
    if (!node) return nullptr;
    // Zeroing gives the node a null next and a null entity list, so a chain can be freed even when
    // its last node was only partly filled.
    std::memset(node, 0, sizeof *node);
    *tail = node;
    tail = &node->next;
    return node;
  }
  mvl_symsel_erg* release() {
    mvl_symsel_erg* h = head;
    // With head null again the destructor finds nothing to free, and the caller owns the chain.
    head = nullptr;
    tail = &head;
    return h;
  }
};

const char* message(const char* catalogue, int16_t number) {
  const char* text = nullptr;
  // A missing message becomes an empty text, so callers never get null.
  return mvl_msg(catalogue, number, &text) == 1 && text ? text : "";
}

// One point input; Enter asks again unless the request allows it. The host's answer: RT3DPOINT,
// RTNONE (allowed Enter), RTKWORD (allowed keyword), RTCAN, or 0.
int askPoint(const mvl_symsel_req& r, const char* prompt, bool first, const double* base, double out[3]) {
  for (;;) {
    // The keywords are set again on each round, because a refused Enter leads to another input.
    if (first && r.keywords && *r.keywords && !mvl_initget(0, r.keywords)) return 0;
    MvlGetPointDesc d;
    d.prompt = prompt;
    d.snapModes = first ? r.startOfi : r.endOfi;
    d.sysvarList = first ? r.startSysvars : r.endSysvars;
    d.snapSettings = first ? r.startSnap : r.endSnap;
    // Declared outside the branch because the request only borrows the pointer; the list must live
    // until mvl_getpoint returns.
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
    // A keyword counts only for the first point and only when the request offers some; otherwise
    // it ends as 0.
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
  // Turns the aperture from pixels into drawing units by view height over screen height. With
  // aperture 10, view height 100 and 1000 pixels, h is 1 and the box around the pick is 2 wide.
  // The check above keeps the divisor positive.
  const double h = aperture.resval.i16 * viewsize.resval.real / screensize.resval.point[1];
  const double low[3] = {pick[0] - h, pick[1] - h, pick[2]}, high[3] = {pick[0] + h, pick[1] + h, pick[2]};
  // The layer module's centre-line filter after the type; without the module no line is left out.
  KvRbChain filter(kvutBuildList(RTDXF0, "LINE", RTNONE));
  if (!filter) return 0;
  KvRbAppender more(filter);
  if (auto* centre = static_cast<resbuf*>(mvl_laycen())) more.append(centre);
  MvlSsgetRequest select;
  // A crossing window also takes lines that merely pass through the box.
  select.mode = "_C";
  select.point1 = low;
  select.point2 = high;
  select.filter = filter.get();
  const int st = mvl_ssget(&select);
  if (st == MVL_SSGET_NOTHING) return -1;
  if (st != MVL_SSGET_SELECTED) return 0;
  int32_t count = 0;
  bool ok = kvedSSLength(select.result, &count) == RTNORM;
  // Without the multiple switch only the first line found is taken.
  for (int32_t i = 0; ok && i < (r.multiple ? count : std::min(count, 1)); ++i) {
    kds_name line = {0, 0};
    mvl_symsel_erg* node = nullptr;
    ok = kvedSSName(select.result, i, line) == RTNORM && (node = nodes.add()) != nullptr;
    if (!ok) break;
    // Kind 1 marks a line that exists in the drawing, kind 0 one that is only described by its
    // list (see newLine).
    node->kind = 1;
    node->line[0] = line[0];
    node->line[1] = line[1];
    node->entityList = mvl_entget(line);
    const resbuf* p10 = node->entityList ? mvl_entassoc(10, node->entityList) : nullptr;
    const resbuf* p11 = node->entityList ? mvl_entassoc(11, node->entityList) : nullptr;
    double a[3], b[3];
    // The line's ends are stored in world coordinates and the pick is in the UCS, so both ends are
    // converted before they are combined with it.
    ok = p10 && p11 && mvl_wcs2ucs(a, p10->resval.point) && mvl_wcs2ucs(b, p11->resval.point) &&
         mvl_lot(a, b, pick, node->start);
    double along[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]}, unit[3];
    if (ok) mvl_normiere_vektor(along, unit);
    // The end lies one unit from the start along the line, so the two points give a direction and
    // not the drawn ends: a line from (0,0,0) to (10,0,0) gives an end at start + (1,0,0).
    for (int k = 0; ok && k < 3; ++k) node->end[k] = node->start[k] + unit[k];
  }
  // The loop leaves by break and not by return, so the selection set is freed on failure too.
  // Nodes already added go with the caller's chain.
  mvl_ssfree(select.result);
  return ok ? 1 : 0;
}

// Puts a group into an entity list: the first one of the code replaced, else appended.
bool setGroup(KvRbChain& list, resbuf* group) {
  // A group that could not be built arrives as null, so callers can pass the result of
  // kvutBuildList straight in.
  if (!group) return false;
  // Walks over the links rather than the nodes, so the head is replaced in the same way as a later
  // node.
  for (resbuf** at = list.inout(); *at; at = &(*at)->next)
    if ((*at)->restype == group->restype) {
      group->next = (*at)->next;
      (*at)->next = nullptr;
      // The old node is cut from its successors first; otherwise releasing it would take the rest
      // of the list along.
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
  // Only a positive overshoot lengthens the line. Points (0,0,0) and (10,0,0) with overshoot 2
  // give (-2,0,0) and (12,0,0), and the layer is asked for with length 14.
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
  // The top byte tells the colour method. A true colour goes into group 420 with its lower 24
  // bits, the rest into group 62 as an index.
  const bool trueColour = (static_cast<uint32_t>(layer.data.color) >> 24) == KvCmColor::kByColor;
  if (!setGroup(list, trueColour ? kvutBuildList(420, static_cast<int32_t>(layer.data.color & 0xFFFFFF), RTNONE)
                                 : kvutBuildList(62, static_cast<int>(colour.colorIndex()), RTNONE)))
    return false;
  // A lineweight of -1000 leaves group 370 out of the list.
  return layer.data.lineweight == -1000 || setGroup(list, kvutBuildList(370, static_cast<int>(layer.data.lineweight), RTNONE));
}

int newLine(const mvl_symsel_req& r, const double first[3], Nodes& nodes) {
  double second[3];
  const int st = askPoint(r, message("mvlbas", 18), false, first, second);
  // An allowed Enter is reported as 5000, here as in symsel, and not as the host's RTNONE.
  if (st == RTNONE) return 5000;
  if (st == RTCAN) return RTCAN;
  if (st != RT3DPOINT) return 0;
  mvl_symsel_erg* node = nodes.add();
  if (!node) return 0;
  std::memcpy(node->start, first, sizeof node->start);
  std::memcpy(node->end, second, sizeof node->end);
  // In this mode nothing is drawn: the node gets the described list, and its entity name stays
  // zero.
  if (r.virt) {
    KvRbChain list;
    if (!describedLine(r, first, second, list)) return 0;
    node->kind = 0;
    node->entityList = list.release();
    return 1;
  }
  // Works on a copy of the template, so fields not set below keep their defaults.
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

// Asks for the first point, looks for existing lines there unless only new ones are wanted, and
// asks for a second point when none is found.
int symsel(mvl_symsel_req& r) {
  Nodes nodes;
  const char* prompt = r.prompt ? r.prompt : r.onlyNew ? message("mvlbas", 17) : message("mvldim", 20);
  double first[3];
  const int st = askPoint(r, prompt, true, nullptr, first);
  if (st == RTNONE) return 5000;
  if (st == RTCAN || st == RTKWORD) return st;
  if (st != RT3DPOINT) return 0;
  const int found = r.onlyNew ? -1 : existingLines(r, first, nodes);
  // Only -1 (no line, or search skipped) leads to a new line; a failed search stays 0 and does not
  // draw one.
  const int answer = found == -1 ? newLine(r, first, nodes) : found;
  // The request gets the chain only on success; on any other way out the destructor of nodes frees
  // it.
  if (answer == 1) r.result = nodes.release();
  return answer;
}
}  // namespace

extern "C" {

const mvl_symsel_req* mvl_symsel_template(void) { return &kTemplate; }

int mvl_symsel(mvl_symsel_req* request) {
  if (!request) return 0;
  // Cleared before anything can fail, so an answer other than 1 leaves a null result and no stale
  // pointer.
  request->result = nullptr;
  try {
    return symsel(*request);
  } catch (...) {
    // An exception ends here as 0, so none crosses the C interface.
    return 0;
  }
}

void mvl_symsel_erg_free(mvl_symsel_erg* chain, int withLists) {
  while (chain) {
    mvl_symsel_erg* next = chain->next;
    // The temporary owner releases the node's list at once. With withLists 0 the lists stay alive
    // and belong to whoever kept their pointers.
    if (withLists) KvRbChain list(chain->entityList);
    mvl_free(chain);
    chain = next;
  }
}

}  // extern "C"
