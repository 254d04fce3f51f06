// The interactive copy of the product: entities, a selection or the members of a drafting
// object copied with the host's COPY inside a save level, with the entities each copy made
// collected from the handle repair's notices.
#pragma once

#include <cstdint>

#include "korvane/db/resbuf.h"
#include "korvm/app/event_dispatcher.h"

// The copy record. A fresh record is the template: nothing given, multiple -1 (asked).
struct MvlCopyRequest {
  kds_name set = {0, 0};                 // the entities to copy; empty: asked
  const double* basePoint = nullptr;     // user system; null: asked
  const resbuf* destinations = nullptr;  // points: one copy per point
  const double* displacement = nullptr;  // one copy by it when no base point is given
  int32_t multiple = -1;                 // -1 asked (keyword), 0 single, 1 multiple copies
  int16_t extra = 0;                     // 4: the number of selected entities is printed
  int16_t count = 0;                     // out: copies made
  kds_name object = {0, 0};              // copy this drafting object's members instead
  resbuf* newEntities = nullptr;         // out: names of the entities the copies made
  const char* include = nullptr;         // accepted, not used
  const char* exclude = nullptr;         // accepted, not used
  resbuf** points = nullptr;             // when given, every destination point goes to its front
};

// A text of the wrappers' message catalogue, or the fallback when it has none.
const char* mvl_comd_text(int16_t number, const char* fallback);

extern "C" {
// Copies as the record says. 5100 also when nothing was selected; -5002 cancelled; -5001 a
// failure. The caller releases newEntities.
int mvl_copy(MvlCopyRequest* request);
}

// Collects, for as long as it lives, the entities that the handle repair reports as new when
// it lets a handle map go (program message 21).
class MvlComdSysReactor : public MvDispReactor {
 public:
  MvlComdSysReactor();
  ~MvlComdSysReactor() override;
  MvlComdSysReactor(const MvlComdSysReactor&) = delete;
  MvlComdSysReactor& operator=(const MvlComdSysReactor&) = delete;
  const char* className() const override { return "MvlComdSysReactor"; }
  void sendMsg(int msgNo, void* data) override;
  // Hands the collected names over (the caller releases them).
  resbuf* takeEntities();

 private:
  KvRbChain m_entities;
  bool m_registered = false;
};
