// KvMe's state manager, as far as the modules use it: the single-part flag, which a new drawing
// made as a single part sets before the drawing is created (the sibling's part tools read it).
#pragma once

class KvMeStateMgr {
 public:
  static void setSinglePartFlag(int flag);
  static int singlePartFlag();
};
