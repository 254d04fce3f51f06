// The host's application services: what the host lets modules read and set about the
// application around its drawings. Modules reach the services through s_pServices, which is
// null while the host offers none.
#pragma once

class KvDbHostApplicationServices {
 public:
  // Whether the layout and model tabs are shown (1, the default) or hidden (0).
  int layoutTabDisplay() const { return m_layoutTabs; }
  void setLayoutTabDisplay(int value) { m_layoutTabs = value ? 1 : 0; }

 private:
  int m_layoutTabs = 1;
};

extern KvDbHostApplicationServices* s_pServices;
