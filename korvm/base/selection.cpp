// The module's selection (mvl_ssget) and the members of a set as entity names.
#include "korvm/base/selection.h"

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "korvane/db/kvdb.h"
#include "korvane/ed/kved.h"
#include "kvme/kn2d_struct_service.h"
#include "korvm/base/command_bracket.h"
#include "korvm/base/entity_access.h"
#include "korvm/base/late_bound.h"
#include "korvm/base/neighbour_services.h"
#include "korvm/base/rb_list.h"
#include "korvm/base/save_items.h"
#include "korvm/base/xdata.h"
#include "mavren/mvl_heap.h"

namespace {

// Bit 4 of a layer record's group 70: locked. The layer module's answer for an unavailable
// layer while its unlocking mode is on.
constexpr int16_t kLocked = 4;
constexpr int32_t kLayerUnavailable = 20;
// A text of the layer filter is closed once it grows past this many characters.
constexpr size_t kLayerTextLength = 10000;
constexpr uint32_t kStructNoRestoreBit = 0x40000;
constexpr uint32_t kStructInstanceBits = 0x3FF00;

std::string upper(const char* s) {
  std::string u = s ? s : "";
  for (char& c : u)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return u;
}

// A name as a wildcard pattern that matches only the name itself: every character with a
// meaning to the host's matcher (and the comma between alternatives) is taken literally.
void appendEscaped(std::string& out, const char* name) {
  for (const char* p = name; *p; ++p) {
    if (std::strchr("#@.*?~[]-`,", *p)) out += '`';
    out += *p;
  }
}


resbuf* operatorGroup(const char* text) { return kvutBuildList(-4, text, 0); }

// The layer part of the filter: (-4 "<OR") (8 names) ... (-4 "OR>") over the available layers,
// or nothing when every layer is available. False when memory runs out.
bool addLayerFilter(KvRbChain& filter) {
  bool unlocking = mvl_layer_unlocking_on() != 0;
  std::vector<std::string> texts(1);
  bool someUnavailable = false;
  bool someAvailable = false;
  for (KvRbChain rec(kvdbTblNext("LAYER", 1)); rec; rec.reset(kvdbTblNext("LAYER", 0))) {
    resbuf* nameRb = mvl_entassoc(2, rec.get());
    resbuf* flagsRb = mvl_entassoc(70, rec.get());
    const char* name = nameRb && nameRb->resval.str ? nameRb->resval.str : "";
    bool unavailable = unlocking ? mvl_isllay(name) == kLayerUnavailable
                                 : flagsRb && (flagsRb->resval.i16 & kLocked) != 0;
    if (unavailable) {
      someUnavailable = true;
    } else if (*name) {
      if (texts.back().size() > kLayerTextLength) texts.emplace_back();
      if (!texts.back().empty()) texts.back() += ',';
      appendEscaped(texts.back(), name);
      someAvailable = true;
    }
  }
  if (!someUnavailable) return true;
  if (!someAvailable) texts.assign(1, "~*");
  KvRbChain group;
  KvRbAppender add(group);
  if (!add.append(operatorGroup("<OR"))) return false;
  for (const std::string& t : texts)
    if (!add.append(kvutBuildList(8, t.c_str(), 0))) return false;
  if (!add.append(operatorGroup("OR>"))) return false;
  // The group goes in front of what the caller asked for.
  return kvutPrependRb(filter, group.release());
}

// Proxies are left out: (-4 "<AND") filter (-4 "<NOT") (0 . proxy) (-4 "NOT>") (-4 "AND>").
bool excludeProxies(KvRbChain& filter) {
  bool wrap = static_cast<bool>(filter);
  if (wrap && !kvutPrependRb(filter, operatorGroup("<AND"))) return false;
  KvRbAppender add(filter);
  if (!add.append(operatorGroup("<NOT")) || !add.append(kvutBuildList(RTDXF0, "KORV_PROXY_ENTITY", 0)) ||
      !add.append(operatorGroup("NOT>")))
    return false;
  return !wrap || add.append(operatorGroup("AND>"));
}

// A short variable read for putting back.
struct SavedShort {
  const char* name;
  int16_t value = 0;
  bool held = false;
  explicit SavedShort(const char* n) : name(n) {}
  void take() { held = mvl_getvar_short(name, &value); }
  bool restore() const {
    if (!held) return true;
    resbuf rb{};
    rb.restype = RTSHORT;
    rb.resval.i16 = value;
    return mvl_setvar_ifchanged(name, &rb) == RTNORM;
  }
};

// USERS1 marks the selection for whoever looks at it meanwhile.
class Users1 {
 public:
  ~Users1() { std::free(m_value.resval.str); }
  bool set() {
    if (kvedGetVar("USERS1", &m_value) != RTNORM || m_value.restype != RTSTR) return false;
    m_held = true;
    resbuf active{};
    active.restype = RTSTR;
    active.resval.str = const_cast<char*>("MVL_SSGET_IS_ACTIVE");
    return kvedSetVar("USERS1", &active) == RTNORM;
  }
  bool restore() {
    if (!m_held) return true;
    resbuf old{};
    old.restype = RTSTR;
    old.resval.str = m_value.resval.str ? m_value.resval.str : const_cast<char*>("");
    return kvedSetVar("USERS1", &old) == RTNORM;
  }

 private:
  resbuf m_value{};
  bool m_held = false;
};

// The selection mask and clear state of the 2D-structure service, changed for the selection.
class StructState {
 public:
  void change(int16_t flags) {
    if (flags & (MVL_SSGET_NO_RESTORE | MVL_SSGET_NO_INSTANCE)) {
      if (KvKn2dStructApi* api = mvl_getKn2dStructApi()) {
        m_mask = api->selectionMask();
        uint32_t mask = *m_mask;
        if (flags & MVL_SSGET_NO_RESTORE) mask |= kStructNoRestoreBit;
        if (flags & MVL_SSGET_NO_INSTANCE) mask &= ~kStructInstanceBits;
        api->setSelectionMask(mask);
      }
    }
    if (flags & MVL_SSGET_NO_CLEAR) {
      KvKn2dStructApi* api = mvl_getKn2dStructApi();
      if (api && api->clearState()) {
        api->setClearState(false);
        m_clearWasOn = true;
      }
    }
  }
  void restore() {
    KvKn2dStructApi* api = mvl_getKn2dStructApi();
    if (!api) return;
    if (m_mask) api->setSelectionMask(*m_mask);
    if (m_clearWasOn) api->setClearState(true);
  }

 private:
  std::optional<uint32_t> m_mask;
  bool m_clearWasOn = false;
};

bool isZero(const kds_name n) { return n[0] == 0 && n[1] == 0; }

void freeRecorded(kds_name ss) {
  if (isZero(ss)) return;
  MvlNeighbourServices& services = mvl_neighbour_services();
  if (services.ssfree) services.ssfree(ss);
  else kvedSSFree(ss);
  ss[0] = ss[1] = 0;
}

// Whether a member passes the layer module's tests. 1 passes, 0 not, -1 error.
int passesLayerTests(const MvlSsgetRequest& r, const kds_name ent) {
  KvRbChain list(kvdbEntGet(ent));
  if (!list) return -1;
  int result = 1;
  if (r.identifier) {
    MvlLayisRequest test{r.identifier, list.get(), nullptr};
    if (mvl_layis(&test) == 0) {
      result = -1;
    } else if (!test.text) {
      result = 0;
    }
    mvl_free(test.text);
  }
  if (result == 1 && r.layerGroup) {
    resbuf* layer = mvl_entassoc(8, list.get());
    MvlLayerNameData data{};
    int32_t colour[4] = {0, 0, 0, 0};
    const char* name = layer && layer->resval.str ? layer->resval.str : "";
    data.group[sizeof data.group - 1] = '\0';
    if (!mvl_laynamanalyse(name, &data, colour)) {
      result = 0;
    } else {
      data.group[sizeof data.group - 1] = '\0';
      result = kvutWcMatch(data.group, upper(r.layerGroup).c_str()) == RTNORM ? 1 : 0;
    }
  }
  return result;
}

// Keeps the members that pass the layer module's tests in a second recorded set, which takes
// the first one's place. A status.
int applyLayerTests(MvlSsgetRequest& r) {
  MvlNeighbourServices& services = mvl_neighbour_services();
  if (!services.ssadd) return MVL_SSGET_ERROR;
  kds_name kept = {0, 0};
  kds_name ent;
  int status = MVL_SSGET_SELECTED;
  for (int32_t i = 0; kvedSSName(r.result, i, ent) == RTNORM; ++i) {
    int passes = passesLayerTests(r, ent);
    if (passes < 0) {
      status = MVL_SSGET_ERROR;
      break;
    }
    if (passes == 0) continue;
    if (services.ssadd(kept, ent, isZero(kept) ? RTENAME : -RTENAME) != 1) {
      status = MVL_SSGET_ERROR;
      break;
    }
  }
  freeRecorded(r.result);
  if (status != MVL_SSGET_SELECTED) {
    freeRecorded(kept);
    return status;
  }
  if (isZero(kept)) return MVL_SSGET_NOTHING;
  r.result[0] = kept[0];
  r.result[1] = kept[1];
  return MVL_SSGET_SELECTED;
}

// Builds the filter of the request; false on a failure.
bool buildFilter(const MvlSsgetRequest& r, KvRbChain& filter) {
  if (r.filter && !KvRbAppender(filter).append(kvutCopyChain(r.filter))) return false;
  bool inverted = r.mode != nullptr || r.point1 != nullptr;
  bool interactiveRule = ((r.flags & MVL_SSGET_INTERACTIVE_LAYERS) != 0) != inverted;
  if ((r.flags & MVL_SSGET_UNAVAILABLE_LAYERS) || (interactiveRule && mvl_layer_unlocking_on()))
    if (!addLayerFilter(filter)) return false;
  if (r.flags & MVL_SSGET_CURRENT_SPACE) {
    int16_t space = knvutil_pmspace(0) == 2 ? 1 : 0;
    if (!kvutPrependRb(filter, kvutBuildList(67, static_cast<int>(space), 0))) return false;
  }
  if (r.applicationName && r.applicationVersion) {
    char id[32];
    if (!mvl_xdata_appidname(r.applicationName, r.applicationVersion, 0, id)) return false;
    if (!KvRbAppender(filter).append(kvutBuildList(-3, 1001, id, 0))) return false;
  }
  return true;
}

// The selection itself, between the changes of steps before and the restoring after it.
int select(MvlSsgetRequest& r, KvRbChain& filter) {
  if (!(r.flags & MVL_SSGET_PROXIES) && !excludeProxies(filter)) return MVL_SSGET_ERROR;
  int st = kvedSSGet(r.mode, r.point1, r.point2, filter.get(), r.result);
  if (st == RTCAN) return MVL_SSGET_CANCELLED;
  if (st != RTNORM) {
    r.result[0] = r.result[1] = 0;
    int16_t err = mvl_errno();
    return err == 0 || err == 2 || err == 52 ? MVL_SSGET_NOTHING : MVL_SSGET_ERROR;
  }
  MvlNeighbourServices& services = mvl_neighbour_services();
  if (services.ssenlist && services.ssenlist(r.result) != 1) {
    kvedSSFree(r.result);
    r.result[0] = r.result[1] = 0;
    return MVL_SSGET_ERROR;
  }
  if (r.mode && upper(r.mode) == "_I" && !(r.flags & MVL_SSGET_KEEP_PICKFIRST)) kvedSSSetFirst(nullptr, nullptr);
  if (!r.identifier && !r.layerGroup) return MVL_SSGET_SELECTED;
  return applyLayerTests(r);
}

}  // namespace

extern "C" int mvl_ssget(MvlSsgetRequest* request) {
  if (!request) return MVL_SSGET_ERROR;
  MvlSsgetRequest& r = *request;
  r.result[0] = r.result[1] = 0;
  try {
    kds_name previous = {0, 0};
    if (r.flags & MVL_SSGET_KEEP_PREVIOUS) {
      if (kvedSSGet("_P", nullptr, nullptr, nullptr, previous) != RTNORM) previous[0] = previous[1] = 0;
    }
    std::string mode = upper(r.mode);
    bool all = mode == "X" || mode == "_X";
    SavedShort pickstyle("PICKSTYLE"), snapmode("SNAPMODE");
    Users1 users1;
    StructState structState;
    std::optional<MvlSelReacGuard> layerReactor;
    int status = MVL_SSGET_SELECTED;
    do {
      if (!users1.set()) {
        status = MVL_SSGET_ERROR;
        break;
      }
      if (r.layerReactor == 2) layerReactor.emplace(nullptr);
      if (!all) {
        pickstyle.take();
        if (r.pickStyle >= 0 && r.pickStyle <= 3) mvl_setvar_short("PICKSTYLE", r.pickStyle, true);
      }
      KvRbChain filter;
      if (!buildFilter(r, filter)) {
        status = MVL_SSGET_ERROR;
        break;
      }
      if (!all) {
        snapmode.take();
        mvl_setvar_short("SNAPMODE", 0, true);
      }
      structState.change(r.flags);
      status = select(r, filter);
    } while (false);

    // Everything changed goes back, whatever happened.
    structState.restore();
    pickstyle.restore();
    if (!snapmode.restore()) status = MVL_SSGET_ERROR;
    if (!users1.restore()) status = MVL_SSGET_ERROR;
    if (status != MVL_SSGET_SELECTED) freeRecorded(r.result);
    if (layerReactor) layerReactor->release();
    if (!isZero(previous)) {
      kvedCommand(RTSTR, "_.SELECT", RTPICKS, previous, RTSTR, "", RTNONE);
      kvedSSFree(previous);
    }
    return status;
  } catch (...) {
    freeRecorded(r.result);
    return MVL_SSGET_ERROR;
  }
}

extern "C" int mvl_ss2enamlist(const kds_name selectionSet, resbuf** head) {
  if (!head) return 0;
  *head = nullptr;
  KvRbChain names;
  KvRbAppender out(names);
  int32_t length = 0;
  if (kvedSSLength(selectionSet, &length) != RTNORM) return 0;
  for (int32_t i = 0; i < length; ++i) {
    kds_name ent;
    resbuf* rb = kvedSSName(selectionSet, i, ent) == RTNORM ? out.add(RTENAME) : nullptr;
    if (!rb) return 0;
    rb->resval.name[0] = ent[0];
    rb->resval.name[1] = ent[1];
  }
  *head = names.release();
  return 1;
}
