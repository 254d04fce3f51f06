// The module's resource library made current for what it shows: dialogs of the host's dialog
// classes take their templates from the library on top of the document manager's
// resource-handle stack, so the module's dialogs run inside a scope.
//
//   { KvNvResourceScope scope; MvlPolarSnapDlg dlg(...); dlg.DoModal(); }
#pragma once

class KvNvResourceScope {
 public:
  // Pushes the module's resource library (nothing without one or without a document manager).
  KvNvResourceScope();
  // Pops what the constructor pushed.
  ~KvNvResourceScope();
  KvNvResourceScope(const KvNvResourceScope&) = delete;
  KvNvResourceScope& operator=(const KvNvResourceScope&) = delete;

 private:
  bool m_pushed = false;
};
