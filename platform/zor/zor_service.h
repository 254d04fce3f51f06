// The sibling input toolkit ZOR: the shared UI context of host commands and the toolkit's
// message output; this header brings the toolkit's parts along (commands and fields, keyword
// lists, locations and drag controls, selections, document information).
#pragma once

#include "zor/zor_command.h"
#include "zor/zor_docinfo.h"
#include "zor/zor_drag.h"
#include "zor/zor_fields.h"
#include "zor/zor_keywords.h"
#include "zor/zor_location.h"
#include "zor/zor_selection.h"
#include "zor/zor_snap_service.h"

class ZORService {
 public:
  // The UI context that host commands of the add-on's modules share; the toolkit owns it.
  static void* mUiContext;
};

class ZO_Util {
 public:
  // Gives a dialog window the product's icon, large and small as asked. Windows here are drawn
  // by no one: nothing to do.
  static void setWindowIcon(void* window, bool large, bool small);
};

class ZO_Msg {
 public:
  // Shows a message on the host's command line.
  static void error(const char* text);
};
