// What the host highlighted and unhighlighted (kvedRedraw modes 3 and 4, of any document), in
// order, since the record was last emptied: an operation that highlights an entity for a while
// and takes the highlight back shows here, for tests and the host's transcript.
#pragma once

#include <cstdint>
#include <vector>

struct KvEdHighlightChange {
  int64_t entity[2];  // its name
  bool on;            // highlighted; false: unhighlighted
};

const std::vector<KvEdHighlightChange>& kvedHighlightChanges();
void kvedHighlightChangesClear();
