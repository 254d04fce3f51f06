// Point markers of the product's blocks.
#include "korvm/blocks/point_markers.h"

#include <cstring>
#include <string_view>

#include "korvane/db/kvdb.h"
#include "korvane/rx/host_names.h"
#include "korvm/base/entity_access.h"
#include "korvm/base/rb_list.h"

namespace {

// Ten characters; the marker's name starts right behind them.
constexpr std::string_view kPrefix = "!MVLTITLE-";

bool isZero(const kds_name name) { return name[0] == 0 && name[1] == 0; }

// Sets the marker's group 60 to the value in the list; true when the list changed. A missing
// group is inserted after the type group, and only for a value other than 0.
bool setVisibility(resbuf* list, int16_t value, bool& failed) {
  // A missing group 60 counts as 0, so hiding with 1 inserts a group, while showing with 0 leaves
  // such a list as it is and spares the write.
  if (resbuf* vis = mvl_entassoc(60, list)) {
    if (vis->resval.i16 == value) return false;
    vis->resval.i16 = value;
    return true;
  }
  if (value == 0) return false;
  resbuf* type = mvl_entassoc(0, list);
  KvRbChain added(kvutBuildList(60, static_cast<int>(value), RTNONE));
  if (!type || !added) {
    failed = true;
    return false;
  }
  // The new node takes over the rest of the list before the type node points to it; from then on
  // the list owns it.
  added->next = type->next;
  type->next = added.release();
  return true;
}

}  // namespace

extern "C" int mvl_ispointmarkertext(const resbuf* entityList, const char* name, int* isMarker) {
  if (isMarker) *isMarker = 0;
  const resbuf* type = mvl_entassoc(0, const_cast<resbuf*>(entityList));
  if (!type || !type->resval.str) return 0;
  // Another entity type is a valid answer with *isMarker 0, not a failure; a 0 here would end the
  // walk in mvl_setpointmarkervis.
  if (std::strcmp(type->resval.str, "TEXT") != 0) return 1;
  const resbuf* text = mvl_entassoc(1, const_cast<resbuf*>(entityList));
  if (!text || !text->resval.str) return 0;
  std::string_view t(text->resval.str);
  // The text must be longer than the prefix: "!MVLTITLE-" alone is no marker, "!MVLTITLE-A" is one
  // named "A".
  bool marker = t.size() > kPrefix.size() && kvhostNameEq(t.substr(0, kPrefix.size()), kPrefix);
  if (marker && name && *name) marker = kvhostNameEq(t.substr(kPrefix.size()), std::string_view(name));
  if (isMarker) *isMarker = marker ? 1 : 0;
  return 1;
}

extern "C" int mvl_setpointmarkervis(const char* name, const char* block, int16_t visibility) {
  kds_name at = {0, 0};
  if (block) {
    KvRbChain record(kvdbTblSearch("BLOCK", block, 0));
    const resbuf* first = record ? mvl_entassoc(-2, record.get()) : nullptr;
    if (!first || isZero(first->resval.name)) return 0;
    // The name is copied because the record's list is released at the end of this branch.
    at[0] = first->resval.name[0];
    at[1] = first->resval.name[1];
  } else if (mvl_entnext(nullptr, at) != 1) {
    return 1;  // a drawing without entities
  }
  const bool one = name && *name;
  while (!isZero(at)) {
    KvRbChain list(mvl_entget(at));
    int marker = 0;
    if (!list || !mvl_ispointmarkertext(list.get(), name, &marker)) return 0;
    if (marker) {
      bool failed = false;
      // False from setVisibility means either unchanged or failed, so the separate flag is checked
      // before the walk goes on. An unchanged marker is not written but still counts as found.
      if (setVisibility(list.get(), visibility, failed) && mvl_entmod(list.get()) != RTNORM) return 0;
      if (failed) return 0;
      if (one) return 1;
    }
    kds_name next = {0, 0};
    if (mvl_entnext(at, next) != 1) break;
    at[0] = next[0];
    at[1] = next[1];
  }
  return 1;
}
