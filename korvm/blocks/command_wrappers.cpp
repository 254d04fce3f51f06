// Command wrappers: erase.
#include "korvm/blocks/command_wrappers.h"

#include <memory>
#include <vector>

#include "korvane/ed/kved.h"
#include "korvm/base/command_bracket.h"
#include "korvm/base/save_items.h"
#include "korvm/base/selection.h"
#include "korvm/input/input_services.h"

namespace {

// Set while an erase has the drawing aids off, so that the nested calls leave them alone.
bool g_aidsOff = false;

// The variables mvl_se sets, in its order.
const char* const kDrawingAids[] = {"CMDECHO",  "BLIPMODE", "LIMCHECK",  "ORTHOMODE", "OSMODE",
                                    "SNAPMODE", "PLINEWID", "PICKSTYLE", "OSNAPCOORD"};

// The drawing aids off (mvl_se) for the outermost erase, and back as they were when it ends,
// whether or not a save level holds their values.
class AidsOff {
 public:
  AidsOff() {
    if (g_aidsOff) return;
    for (const char* name : kDrawingAids) {
      auto item = std::make_unique<MvlSaveDwgVarImpl>(name);
      if (item->save(0) == kMvlSaveOk) m_saved.push_back(std::move(item));
    }
    mvl_se();
    g_aidsOff = m_owner = true;
  }
  ~AidsOff() {
    if (!m_owner) return;
    for (auto& item : m_saved) item->restore(0);
    g_aidsOff = false;
  }
  AidsOff(const AidsOff&) = delete;
  AidsOff& operator=(const AidsOff&) = delete;

 private:
  std::vector<std::unique_ptr<MvlSaveDwgVarImpl>> m_saved;
  bool m_owner = false;
};

int eraseSet(const kds_name ss) {
  return kvedCommand(RTSTR, "_.ERASE", RTPICKS, ss, RTSTR, "", RTNONE) == RTNORM ? 1 : 0;
}

resbuf setValue(const kds_name ss) {
  resbuf v{};
  v.restype = RTPICKS;
  v.resval.name[0] = ss[0];
  v.resval.name[1] = ss[1];
  return v;
}

}  // namespace

extern "C" int mvl_erase(const resbuf* value) {
  try {
    MvlUndoGroup group;
    AidsOff aids;
    if (!value) {
      MvlSsgetRequest request;
      request.flags = 0x004 | 0x008;  // proxy entities may be erased
      if (mvl_ssget(&request) != RTNORM) return 1;  // nothing selected, or cancelled
      resbuf set = setValue(request.result);
      int result = mvl_erase(&set);
      mvl_ssfree(request.result);
      return result;
    }
    if (value->restype == RTENAME) {
      const int64_t* name = value->resval.name;
      if (name[0] == 0 && name[1] == 0) return 1;
      kds_name ss = {0, 0};
      if (mvl_ssadd(ss, name, RTENAME) == 1) {
        resbuf set = setValue(ss);
        int result = mvl_erase(&set);
        mvl_ssfree(ss);
        return result;
      }
      if (ss[0] || ss[1]) mvl_ssfree(ss);
      // Without a set the entity is named to the command itself.
      return kvedCommand(RTSTR, "_.ERASE", RTENAME, name, RTSTR, "", RTNONE) == RTNORM ? 1 : 0;
    }
    if (value->restype == RTPICKS) return eraseSet(value->resval.name);
    return 0;
  } catch (...) {
    return 0;
  }
}
