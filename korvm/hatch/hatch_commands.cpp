// The hatching unit: the host's hatch command under the product's contour-layer conventions.
// The entities that bound the area lie on the contour layer "CON1" while the command runs, the
// contour layers get the layer module's hatching properties, the hatch lands on the layer of
// kind "HATC", and afterwards everything is as before. c:mvlhtckorv does it in one go;
// mvlhtckorv_prev prepares and lets the reactor finish when BHATCH ends (queueing the product's
// follow-ups); mvlhtckorv_asso recreates a hatch at a point in one host command.
#include <strings.h>

#include <memory>
#include <vector>

#include "korvane/db/kvdb.h"
#include "korvane/ed/input/kved_input.h"
#include "korvane/ed/kved_commands.h"
#include "korvm/app/command_registry.h"
#include "korvm/app/event_dispatcher.h"
#include "korvm/base/block_attr_helpers.h"
#include "korvm/base/command_bracket.h"
#include "korvm/base/entity_access.h"
#include "korvm/base/late_bound.h"
#include "korvm/base/message_map.h"
#include "korvm/base/module_callback.h"
#include "korvm/base/rb_list.h"
#include "korvm/base/save_items.h"
#include "korvm/base/script_call.h"
#include "korvm/base/selection.h"
#include "korvm/hatch/hatch_pattern.h"
#include "korvm/hatch/hatch_reactor.h"
#include "korvm/hatch/hatch_unit_internal.h"
#include "korvm/input/selection_sets.h"
#include "kvme/kn2d_struct_service.h"
#include "mavren/cfg/mvl_cfg.h"
#include "mavren/mvl_heap.h"
#include "mavren/mvl_msg.h"
#include "mavren/mvl_output.h"

namespace {

MvMsgMap s_messages(__FILE__, "mvlhatch");
MvMsgMapEntry s_started(35);
MvMsgMapEntry s_notEvaluated(60);

bool printCatalogue(const char* catalogue, int16_t number) {
  const char* text = nullptr;
  if (mvl_msg(catalogue, number, &text) != 1 || !text) return false;
  mvl_prompt(text);
  return true;
}

bool layerSettingsOff() {
  const auto* v = static_cast<const int16_t*>(mvl_cfgget(nullptr, "mvl@layer@settings@lgoff"));
  return v && *v != 0;
}

bool makeHatchLayerCurrent() {
  MvlLayerRequest request{};
  request.flags = 2;
  request.name = "HATC";
  return mvl_layer(&request) == 1;
}

// Adds to an entity list the property groups it lacks, so that writing it back makes the
// entity's colour, lineweight and linetype BYLAYER again where they were not explicit.
bool completeProperties(resbuf* list) {
  resbuf* last = list;
  while (last->next) last = last->next;
  const struct {
    int code;
    int value;
    const char* text;
  } groups[] = {{62, 256, nullptr}, {370, -1, nullptr}, {6, 0, "BYLAYER"}};
  for (const auto& g : groups) {
    if (mvl_entassoc(g.code, list)) continue;
    resbuf* add = g.text ? kvutBuildList(g.code, g.text, 0) : kvutBuildList(g.code, g.value, 0);
    if (!add) return false;
    last->next = add;
    last = add;
  }
  return true;
}

}  // namespace

// The layer work of one hatch command: the entities moved onto the contour layer (their
// complete lists as they were, newest last) and the contour layers' hatching properties.
class ContourLayerWork {
 public:
  ~ContourLayerWork() {
    putBack();
    freeSelection();
    mvl_entdat_free(&m_contour);
  }

  // Moves the entities the user selects onto the contour layer and applies the layer
  // properties: kMoved, kCancelled or an error code. With the layer settings switched off in
  // the configuration nothing is asked or changed.
  int move() {
    if (layerSettingsOff()) return MvlHtcReactor::kMoved;
    char* layers = mvl_laycon();
    if (!layers) return 20;
    const int result = moveOnto(layers);
    mvl_free(layers);
    return result;
  }

  void freeSelection() {
    if (m_set[0] || m_set[1]) mvl_ssfree(m_set);
    m_set[0] = m_set[1] = 0;
  }
  void releaseContourData() { mvl_entdat_free(&m_contour); }

  // The layer properties back, then the entities (newest first), then the data released.
  void putBack(bool regenerate = false) {
    if (m_properties) mvl_layprop(m_properties, 1);
    if (regenerate) mvlbehi_behi_ce_viewregen(0, 0);
    for (auto it = m_saved.rbegin(); it != m_saved.rend(); ++it) mvl_entmod(it->get());
    m_saved.clear();
    mvl_free(m_properties);
    m_properties = nullptr;
  }

 private:
  int moveOnto(const char* layers) {
    printCatalogue("mvlhatch", 52);
    MvlSsgetRequest request;
    request.pickStyle = 0;
    const int st = mvl_ssget(&request);
    if (st == MVL_SSGET_CANCELLED) return MvlHtcReactor::kCancelled;
    if (st == MVL_SSGET_ERROR) return 40;
    if (st == MVL_SSGET_SELECTED) {
      m_set[0] = request.result[0];
      m_set[1] = request.result[1];
      if (mvl_laynth("CON1", &m_contour, 0) != 1) return 50;
      int32_t count = 0;
      if (kvedSSLength(m_set, &count) != RTNORM) return 60;
      for (int32_t i = 0; i < count; ++i)
        if (const int code = moveEntity(i)) return code;
    }
    if (!mvl_layproplist(layers, 3, &m_properties)) return 130;
    if (m_properties) mvl_layprop(m_properties, 0);
    return MvlHtcReactor::kMoved;
  }

  int moveEntity(int32_t index) {
    kds_name entity = {0, 0};
    if (kvedSSName(m_set, index, entity) != RTNORM) return 70;
    KvRbChain list(mvl_entget(entity));
    if (!list) return 80;
    KvRbChain moved(mvl_copylist(list.get(), nullptr));
    if (!moved) return 30;
    if (mvl_layl2e(&m_contour, moved.inout()) != 1) return 90;
    if (mvl_entmod(moved.get()) != RTNORM) return 0;  // an entity that cannot be written stays
    if (!completeProperties(list.get())) {
      mvl_entmod(list.get());
      return 100;
    }
    m_saved.push_back(std::move(list));
    return 0;
  }

  kds_name m_set = {0, 0};
  MvlEntityLayerData m_contour;
  void* m_properties = nullptr;
  std::vector<KvRbChain> m_saved;
};

namespace {

// Runs BHATCH to its end, pausing for the user while it waits: 1 when it ended, else 3.
int runHatchCommand(bool& echoChanged) {
  kvedCommand(RTSTR, "_.BHATCH", RTNONE);
  int16_t echo = 0;
  if (!mvl_getvar_short("CMDECHO", &echo)) return 3;
  if (echo == 0) {
    mvl_setvar_short("CMDECHO", 1);
    echoChanged = true;
  }
  mvlHatchPrintMessage(35);
  int16_t active = 0;
  while (mvl_getvar_short("CMDACTIVE", &active) && (active & 1)) kvedCommand(RTSTR, "\\", RTNONE);
  return mvl_getvar_short("CMDACTIVE", &active) ? 1 : 3;
}

int c_mvlhtckorv() {
  try {
    if (mvl_saveex(1, nullptr) != 1) return mvl_returnrserr();
    int result = 3;
    bool echoChanged = false;
    bool cancelled = false;
    {
      ContourLayerWork work;
      const int moved = work.move();
      cancelled = moved == MvlHtcReactor::kCancelled;
      if (moved == MvlHtcReactor::kMoved && makeHatchLayerCurrent()) result = runHatchCommand(echoChanged);
      work.releaseContourData();
      if (echoChanged) mvl_setvar_short("CMDECHO", 0);
      if (cancelled) result = printCatalogue("mvlsys", 14) ? 1 : 3;
      work.freeSelection();
      work.putBack();
    }
    mvl_unsave(1);
    mvl_retvoid();
    return result;
  } catch (...) {
    return mvl_returnrserr();
  }
}

}  // namespace

// --- The reactor that finishes a prepared hatch command --------------------------------------

MvlHtcReactor::MvlHtcReactor() = default;
MvlHtcReactor::~MvlHtcReactor() = default;

void MvlHtcReactor::commandWillStart(const char* name) {
  try {
    if (concerns(name)) makeHatchLayerCurrent();
  } catch (...) {
  }
}

void MvlHtcReactor::commandEnded(const char* name) {
  try {
    if (!concerns(name)) return;
    const bool nested = m_flags & kNested;
    restore();
    if (!nested) {
      mvl_sendmessage("(mvl1un)\n");
      queueFollowUp();
    }
  } catch (...) {
  }
}

void MvlHtcReactor::commandCancelled(const char* name) { endedBadly(name); }
void MvlHtcReactor::commandFailed(const char* name) { endedBadly(name); }

int MvlHtcReactor::prepare(bool nested) {
  m_flags |= nested ? kActive | kNested : kActive;
  KvKn2dStructApi* api = mvl_getKn2dStructApi();
  int result = 10;
  if (api) {
    m_structureState = api->state();
    m_structureSaved = true;
    result = api->setState(0) == 0 ? kMoved : 11;
  }
  if (result == kMoved) {
    m_work = std::make_unique<ContourLayerWork>();
    result = m_work->move();
    m_work->freeSelection();
    m_work->releaseContourData();
  }
  if (result != kMoved) restore();
  return result;
}

void MvlHtcReactor::restore() {
  if (MvDisp* disp = mvl_disp_get()) disp->removeReactor(this, MvDisp::kQAll);
  m_flags &= ~(kActive | kNested);
  if (m_work) m_work->putBack(true);
  else mvlbehi_behi_ce_viewregen(0, 0);
  m_work.reset();
  if (m_structureSaved)
    if (KvKn2dStructApi* api = mvl_getKn2dStructApi()) api->setState(m_structureState);
  m_structureSaved = false;
}

bool MvlHtcReactor::concerns(const char* name) const {
  return (m_flags & kActive) && name && strcasecmp(name, "BHATCH") == 0;
}

void MvlHtcReactor::queueFollowUp() {
  mvl_sendmessage("KNASSOHATCH\n");
  m_flags |= kFollowUp;
}

void MvlHtcReactor::endedBadly(const char* name) {
  try {
    if (!concerns(name)) return;
    restore();
    mvl_sendmessage("(mvlerrun)\n");
    queueFollowUp();
  } catch (...) {
  }
}

namespace {

MvlHtcReactor* g_reactor = nullptr;

int32_t hatchComponent(int32_t event) {
  try {
    if (event == kMvlModuleStart && !g_reactor) {
      g_reactor = new MvlHtcReactor();
    } else if (event == kMvlModuleUnload && g_reactor) {
      if (MvDisp* disp = mvl_disp_get()) disp->removeReactor(g_reactor, MvDisp::kQAll);
      delete g_reactor;
      g_reactor = nullptr;
    }
  } catch (...) {
    mvl_report_exception();
  }
  return 1;
}
MvlModuleCallback s_component(hatchComponent);

int mvlhtckorv_prev() {
  try {
    resbuf* args = mvl_getargs();
    int16_t nested = 0;
    if (args && args->restype != RTNIL) {
      if (args->restype != RTSHORT || args->next) return mvl_returnrserr();
      nested = args->resval.i16;
    }
    if ((nested != 0 && nested != 1) || !g_reactor) return mvl_returnrserr();
    if (g_reactor->flags() & MvlHtcReactor::kFollowUp) {
      g_reactor->clearFollowUp();
      return mvl_answer_nil();
    }
    if (g_reactor->flags() & MvlHtcReactor::kActive) return mvl_returnrserr();  // one prepared command at a time
    if (!nested && mvl_saveex(1, nullptr) != 1) return mvl_returnrserr();
    const int prepared = g_reactor->prepare(nested == 1);
    if (prepared == MvlHtcReactor::kCancelled) {
      if (!nested) mvl_unsave(1);
      printCatalogue("mvlsys", 14);
      return mvl_answer_nil();
    }
    MvDisp* disp = mvl_disp_get();
    if (prepared != MvlHtcReactor::kMoved || !disp || !disp->addReactorCurrent(g_reactor, MvDisp::kQEditor, 0.5)) {
      if (prepared == MvlHtcReactor::kMoved) g_reactor->restore();
      if (!nested) mvl_unsave(1);
      return mvl_returnrserr();
    }
    if (!nested) mvl_sendmessage("_.bhatch\n");
    return mvl_answer_nil();
  } catch (...) {
    return mvl_returnrserr();
  }
}

// The arguments of mvlhtckorv_asso, each taken when the next element has its type.
struct AssoArgs {
  double point[3] = {0, 0, 0};
  double angle = 0.0;
  double scale = 1.0;
  bool userDefined = true;
  const char* text = "";
};

bool readAssoArgs(const resbuf* rb, AssoArgs& out) {
  const bool inList = rb->restype == RTLB;
  if (inList) rb = rb->next;
  auto atEnd = [&] { return !rb || (inList && rb->restype == RTLE); };
  if (!atEnd() && rb->restype == RT3DPOINT) {
    std::copy(rb->resval.point, rb->resval.point + 3, out.point);
    rb = rb->next;
  }
  if (!atEnd() && rb->restype == RTREAL) {
    out.angle = rb->resval.real;
    rb = rb->next;
  }
  if (!atEnd() && rb->restype == RTREAL) {
    out.scale = rb->resval.real;
    rb = rb->next;
  }
  if (!atEnd() && (rb->restype == RTT || rb->restype == RTNIL)) {
    out.userDefined = rb->restype == RTT;
    rb = rb->next;
  }
  if (!atEnd() && rb->restype == RTSTR && rb->resval.str) {
    out.text = rb->resval.str;
    rb = rb->next;
  }
  if (!atEnd()) return false;
  return !inList || (rb && !rb->next);
}

int mvlhtckorv_asso() {
  try {
    const resbuf* args = mvl_getargs();
    AssoArgs a;
    if (!args || !readAssoArgs(args, a)) return mvl_returnrserr();  // 20
    char* layers = mvl_laycon();
    if (!layers) return mvl_returnrserr();  // 50
    void* properties = nullptr;
    const bool haveProperties = mvl_layproplist(layers, 3, &properties) != 0;
    mvl_free(layers);
    if (!haveProperties) return mvl_returnrserr();  // 60
    if (properties) mvl_layprop(properties, 0);
    const int st = a.userDefined
                       ? kvedCommand(RTSTR, "_.BHATCH", RTSTR, "_P", RTSTR, "_U", RTREAL, a.angle, RTREAL, a.scale,
                                     RTSTR, a.text, RT3DPOINT, a.point, RTSTR, "", RTNONE)
                       : kvedCommand(RTSTR, "_.BHATCH", RTSTR, "_P", RTSTR, a.text, RTREAL, a.scale, RTREAL, a.angle,
                                     RT3DPOINT, a.point, RTSTR, "", RTNONE);
    if (properties) mvl_layprop(properties, 1);
    mvl_free(properties);
    mvlbehi_behi_ce_viewregen(0, 0);
    return st == RTNORM ? mvl_answer_nil() : mvl_returnrserr();  // 70, 80
  } catch (...) {
    return mvl_returnrserr();
  }
}

const mvl_cmd_descriptor s_hatchDescriptors[] = {
    {"c:mvlhtckorv", MVL_CMD_LISPFUNC, c_mvlhtckorv},
    {"mvlhtckorv_prev", MVL_CMD_LISPFUNC, mvlhtckorv_prev},
    {"mvlhtckorv_asso", MVL_CMD_LISPFUNC, mvlhtckorv_asso},
};

[[maybe_unused]] const bool s_hatchAdded = mvl_cmd_add_statics(s_hatchDescriptors);

}  // namespace

void mvlHatchPrintMessage(int number) {
  const MvMsgMapEntry* entry = number == 35 ? &s_started : number == 60 ? &s_notEvaluated : nullptr;
  if (const char* text = entry ? entry->text() : nullptr) mvl_prompt(text);
}
