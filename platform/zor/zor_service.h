// The sibling input toolkit ZOR: the shared UI context of host commands and the toolkit's
// message output. The toolkit's input fields come with the input subsystem that drives them.
#pragma once

class ZORService {
 public:
  // The UI context that host commands of the add-on's modules share; the toolkit owns it.
  static void* mUiContext;
};

class ZO_Msg {
 public:
  // Shows an error text on the host's command line.
  static void error(const char* text);
};
