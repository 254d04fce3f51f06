// The product's copy over the host's COPY.
#include "korvm/blocks/copy_wrapper.h"

#include <string>
#include <vector>

#include "korvane/db/kvdb.h"
#include "korvane/ed/input/kved_input.h"
#include "korvane/ed/kved.h"
#include "korvm/base/command_bracket.h"
#include "korvm/base/save_stack_script.h"
#include "korvm/base/selection.h"
#include "korvm/input/drag_functions.h"
#include "korvm/input/prompts.h"
#include "korvm/input/selection_sets.h"
#include "korvm/objects/hand_list.h"
#include "korvm/objects/hand_map.h"
#include "korvm/objects/obj_manager.h"
#include "korvm/objects/obj_object.h"
#include "mavren/mvl_msg.h"
#include "mavren/mvl_output.h"

namespace {

// The message of the handle repair when it lets a handle map go.
constexpr int kHandMapDeleted = 21;

// The set of the members of a drafting object; false when it has none.
bool objectMembers(const kds_name object, kds_name set) {
  // Every false return comes before a set exists, so the caller has nothing to free then.
  KvDbObjectId id;
  if (kvdbGetObjectId(id, object) != Kv::eOk) return false;
  KvNvObjMgr* mgr = mvl_obj_getobjectmgr();
  KvNvObjIdArray members;
  if (!mgr || mgr->getObjectMembers(members, id, false, false) != 0 || members.empty()) return false;
  set[0] = set[1] = 0;
  if (mvl_ssadd(set, nullptr, 1) != 1) return false;
  for (const KvDbObjectId& member : members) {
    kds_name ent = {0, 0};
    if (kvdbGetKdsName(ent, member) == Kv::eOk) mvl_ssadd(set, ent, -RTENAME);
  }
  return true;
}

// One copy with the host's COPY; second null: the base point is the displacement.
int copyOnce(MvlCopyRequest* request, const kds_name set, const double* base, const double* second) {
  resbuf highlight{};
  // HIGHLIGHT is switched off only when it was read as a non-zero short; the value kept here is
  // put back after the copy, also when COPY or the save level failed.
  bool highlightOff = kvedGetVar("HIGHLIGHT", &highlight) == RTNORM && highlight.restype == RTSHORT &&
                      highlight.resval.i16 != 0;
  if (highlightOff) {
    resbuf off{};
    off.restype = RTSHORT;
    off.resval.i16 = 0;
    kvedSetVar("HIGHLIGHT", &off);
  }
  int status = RTNORM;
  if (mvl_save(1) == 1) {
    mvl_se();
    {
      // The reactor lives only inside this block: it must be listening before COPY starts, and it
      // is taken off again before mvl_ru and mvl_unsave run.
      MvlComdSysReactor reactor;
      // A COPY that did not end normally made no copy to count.
      const int st = second ? kvedCommand(RTSTR, "_.COPY", RTPICKS, set, RTSTR, "", RT3DPOINT, base, RT3DPOINT,
                                          second, RTNONE)
                            : kvedCommand(RTSTR, "_.COPY", RTPICKS, set, RTSTR, "", RT3DPOINT, base, RTSTR, "", RTNONE);
      if (st != RTNORM) status = RTERROR;
      resbuf* made = reactor.takeEntities();
      if (made) {
        // Appended at the end, so the names from an earlier copy stand before those from a later
        // one. The request holds the chain from here on, even when this copy ends in an error.
        resbuf** tail = &request->newEntities;
        while (*tail) tail = &(*tail)->next;
        *tail = made;
      }
    }
    mvl_ru();
    mvl_unsave(1);
  } else {
    status = RTERROR;
  }
  if (highlightOff) kvedSetVar("HIGHLIGHT", &highlight);
  if (status == RTNORM) ++request->count;
  return status;
}

// Puts the point at the front, so destinations A, B, C end up as C, B, A. A node that cannot be
// made just leaves its point out.
void notePoint(MvlCopyRequest* request, const double* p) {
  if (!request->points) return;
  resbuf* rb = kvutNewRb(RT3DPOINT);
  if (!rb) return;
  for (int i = 0; i < 3; ++i) rb->resval.point[i] = p[i];
  rb->next = *request->points;
  *request->points = rb;
}

int copyWith(MvlCopyRequest* request, const kds_name set) {
  // Sub-entities that the 3D module keeps with the selected ones; it need not be loaded.
  {
    KvRbChain call(kvutBuildList(RTSTR, "mv3shaddsubents", RTPICKS, set, 0));
    KvRbChain result;
    kvedInvoke(call.get(), result.out());
  }
  if (request->extra == 4) {
    int32_t n = 0;
    kvedSSLength(set, &n);
    std::string text = mvl_comd_text(70, "\n%d entities selected.");
    // The catalogue text is not used as a format string: the first %d is replaced by hand, and a
    // text without one is printed as it stands.
    std::string::size_type at = text.find("%d");
    if (at != std::string::npos) text.replace(at, 2, std::to_string(n));
    mvl_prompt(text.c_str());
  }
  double base[3] = {0, 0, 0};
  if (request->basePoint) {
    for (int i = 0; i < 3; ++i) base[i] = request->basePoint[i];
  } else if (request->displacement) {
    // COPY gets the displacement as its first point and an empty answer for the second, so {10, 0,
    // 0} shifts the copy by 10 along x. Destinations are not looked at here and no point is noted.
    return copyOnce(request, set, request->displacement, nullptr);
  } else {
    for (;;) {
      MvlGetPointDesc desc;
      resbuf last{};
      if (kvedGetVar("LASTPOINT", &last) == RTNORM)
        for (int i = 0; i < 3; ++i) desc.defaultPoint[i] = last.resval.point[i];
      if (request->multiple == -1) {
        mvl_initget(0, mvl_comd_text(73, "Multiple _Multiple"));
        desc.prompt = mvl_comd_text(72, "\nBase point or [Multiple]: ");
      } else {
        desc.prompt = mvl_comd_text(71, "\nBase point: ");
      }
      int16_t st = mvl_getpoint(&desc);
      // The keyword only switches the mode; the next pass asks again, with the plain prompt
      // because multiple is no longer -1.
      if (st == -5005 && request->multiple == -1) {
        request->multiple = 1;
        continue;
      }
      if (st == -5002) return -5002;
      // Enter takes the default, LASTPOINT.
      if (st != 5100 && st != 5009 && st != 5000) return RTERROR;
      for (int i = 0; i < 3; ++i) base[i] = desc.resultPoint[i];
      break;
    }
  }
  // Each destination gets a copy from the same base, whatever multiple says. Nodes that are not
  // points are skipped, and the first failure ends the walk with the earlier copies still counted.
  if (request->destinations) {
    for (const resbuf* p = request->destinations; p; p = p->next) {
      if (p->restype != RT3DPOINT && p->restype != RTPOINT) continue;
      notePoint(request, p->resval.point);
      if (copyOnce(request, set, base, p->resval.point) != RTNORM) return RTERROR;
    }
    return RTNORM;
  }
  for (bool first = true;; first = false) {
    MvlGetPointDesc desc;
    desc.prompt = mvl_comd_text(74, "\nSecond point: ");
    for (int i = 0; i < 3; ++i) desc.defaultPoint[i] = base[i];
    // The selection follows the cursor from the base point (shown only, not moved).
    KvRbChain dragArgs(kvutBuildList(RT3DPOINT, base, RTNIL, RTT, RTREAL, 1.0, RTNIL, 0));
    desc.dragMode = "mvl_move";
    // Only a raw pointer is handed over, so dragArgs has to live until mvl_getpoint returns.
    desc.dragArgs = dragArgs.get();
    desc.dragSet[0] = set[0];
    desc.dragSet[1] = set[1];
    int16_t st = mvl_getpoint(&desc);
    // A cancel before anything was copied is reported as such; after at least one copy it just
    // ends the series as a success.
    if (st == -5002) return first ? -5002 : RTNORM;
    if (st == 5000) {
      // Enter at the first prompt of a single copy: the base point is the displacement.
      if (first && request->multiple != 1) return copyOnce(request, set, base, nullptr);
      return RTNORM;
    }
    if (st != 5100 && st != 5009) return RTERROR;
    notePoint(request, desc.resultPoint);
    if (copyOnce(request, set, base, desc.resultPoint) != RTNORM) return RTERROR;
    // A multiple still at -1, the keyword never chosen, counts as single here.
    if (request->multiple != 1) return RTNORM;
  }
}

}  // namespace

extern "C" int mvl_copy(MvlCopyRequest* request) {
  if (!request) return RTERROR;
  try {
    kds_name set = {0, 0};
    bool own = false;
    // object wins over set, and only when both are empty is the user asked. own marks a set made
    // here, which is freed after the copy; a set from the request is left to the caller.
    if (request->object[0] || request->object[1]) {
      if (!objectMembers(request->object, set)) return RTERROR;
      own = true;
    } else if (request->set[0] || request->set[1]) {
      set[0] = request->set[0];
      set[1] = request->set[1];
    } else {
      MvlSsgetRequest select;
      resbuf pickStyle{};
      if (kvedGetVar("PICKSTYLE", &pickStyle) == RTNORM && pickStyle.restype == RTSHORT)
        select.pickStyle = pickStyle.resval.i16;
      select.flags |= MVL_SSGET_PROXIES;
      int st = mvl_ssget(&select);
      if (st == MVL_SSGET_CANCELLED) return -5002;
      if (st != MVL_SSGET_SELECTED) return RTNORM;  // nothing selected
      set[0] = select.result[0];
      set[1] = select.result[1];
      own = true;
    }
    int status = copyWith(request, set);
    if (own) mvl_ssfree(set);
    return status;
  } catch (...) {
    return RTERROR;
  }
}

const char* mvl_comd_text(int16_t number, const char* fallback) {
  const char* text = nullptr;
  return mvl_msg("mvlcomd", number, &text) == 1 && text ? text : fallback;
}

MvlComdSysReactor::MvlComdSysReactor() {
  // With no dispatcher, or when it does not take the reactor, the copy still runs but no names are
  // collected.
  if (MvDisp* disp = mvl_disp_get()) m_registered = disp->addReactorCurrent(this, MvDisp::kQSystem, 0.5) == 1;
}

MvlComdSysReactor::~MvlComdSysReactor() {
  if (m_registered)
    if (MvDisp* disp = mvl_disp_get()) disp->removeReactor(this, MvDisp::kQSystem);
}

void MvlComdSysReactor::sendMsg(int msgNo, void* data) {
  // The cast below holds only for this message, so the number is tested before data is touched.
  if (msgNo != kHandMapDeleted || !data) return;
  try {
    // The copies the clone and the repair made: the new entity of each record of the map.
    MvlHandList* list = static_cast<MvlHandMap*>(data)->list();
    for (int32_t i = 0; i < mvl_hand_length(list); ++i) {
      const MvlHandEntity* r = mvl_hand_getentnr(list, i);
      if (!r || (r->newName[0] == 0 && r->newName[1] == 0)) continue;
      resbuf* rb = kvutNewRb(RTENAME);
      if (!rb) return;
      rb->resval.name[0] = r->newName[0];
      rb->resval.name[1] = r->newName[1];
      // release comes first: it hands the old chain to rb, so that reset does not free the nodes
      // now behind it. Names therefore stand in the reverse order of the records.
      rb->next = m_entities.release();
      m_entities.reset(rb);
    }
  } catch (...) {
  }
}

resbuf* MvlComdSysReactor::takeEntities() { return m_entities.release(); }
