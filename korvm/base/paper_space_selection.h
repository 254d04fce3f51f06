// Paper-space selection: the entities that belong to one drawing sheet (everything inside a
// drawing frame, in paper space and, through the layout's viewports, in model space), optionally
// restricted to block references of one name, to drafting objects of one type, or by a filter
// list; and a recorder of the paper-space entities the host modifies between two calls.
#pragma once

#include <cstdint>

#include "korvane/db/resbuf.h"

class KvDbDatabase;

// Flags of MvlPmSsgetRequest.
enum : int16_t {
  MVL_PMSS_OBJECTS = 1,    // drafting objects of the type "sort"
  MVL_PMSS_VIEWPORTS = 2,  // also model space through the viewports inside the frame
  MVL_PMSS_FILTER = 4,     // the filter list; without this and OBJECTS: block references "sort"
};

// The request of mvl_pmssget.
struct MvlPmSsgetRequest {
  const resbuf* filter = nullptr;  // the caller's
  const char* sort = nullptr;      // a block name or a drafting-object type
  kds_name frame = {0, 0};         // the drawing frame; zero: the whole drawing
  kds_name result = {0, 0};        // out: the set found (registered)
  int16_t flags = 0;
  int16_t undoZoom = 0;            // 1: a view the search zoomed to is taken back
};

extern "C" {
// The search: 1 with the set, 2 nothing found (no set), 0 on a failure (no set; every set made
// on the way is released). The drafting objects of a type stand in the set each as one entity:
// its own (a simple object), or a member found (a complex one, whose own entity is kept
// erased); when they cannot be told, nothing is found.
int mvl_pmssget(MvlPmSsgetRequest* request);
}

// The recorder of modified paper-space entities. Start watches the working database (a second
// start while it watches changes nothing; 0 without a drawing or when memory runs out, else 1).
// Take removes the watch from the database it was put on and hands over the set of what was
// modified there meanwhile (zero when nothing was or when it was not started); the set belongs
// to the caller. The watch ends by itself when its database goes away.
int mvl_pm_record_start();
void mvl_pm_record_take(kds_name ss);
// The database being watched, null when none (for tests).
const KvDbDatabase* mvl_pm_recorded_database();
