// Stands in for the main module's entity-list export: files any entity as a line list without a
// layer group, so that what the bridge adds to such a list shows.
#include "korvane/db/resbuf.h"

class KvDbEntity;

extern "C" __attribute__((visibility("default"))) int mvl_kvdbEntityToRb(const KvDbEntity* entity, resbuf** list) {
  if (!entity || !list) return 0;
  const double from[3] = {0, 0, 0}, to[3] = {1, 0, 0};
  *list = kvutBuildList(RTDXF0, "LINE", 100, "AcDbEntity", 100, "AcDbLine", 10, from, 11, to, 0);
  return 1;
}
