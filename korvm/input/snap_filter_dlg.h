// The entity filter dialogs of the exclude-entities snap filter: MvlSnapFilterDlg lists the
// current drawing's filters with a tick for "active" and offers New, Edit and Delete;
// MvlSnapFilterEditDlg edits one filter's name and patterns. They work on the document's
// in-memory filter list; the drawing is written by the list dialog's OK when it saves, or by the
// object-snap wizard. Templates 191 and 192 (KvNvResourceScope). The transparent command
// knpsnapfilterdlg runs the list dialog with reload and save.
#pragma once

#include <string>

#include "korvane/ui/kvui_dialog.h"

class MvlSnapFilterDlg : public CKvUiDialog {
 public:
  MvlSnapFilterDlg(bool reloadOnOpen, bool saveOnOk, CWnd* parent = nullptr);

 protected:
  bool OnInitDialog() override;
  void OnOK() override;

 private:
  void deleteFilter();
  void newFilter();
  void editFilter();
  bool m_reload, m_save;
};

class MvlSnapFilterEditDlg : public CKvUiDialog {
 public:
  // mode 1 edits a filter, 0 makes a new one.
  MvlSnapFilterEditDlg(const char* name, const char* objectType, const char* layer, const char* lineType,
                       const char* color, const char* container, int mode, CWnd* parent = nullptr);
  // The six texts, after OK.
  std::string mName, mObjectType, mLayer, mLineType, mColor, mContainer;
  bool nameChanged() const { return m_nameChanged; }

 protected:
  bool OnInitDialog() override;
  void OnOK() override;

 private:
  int m_mode;
  bool m_nameChanged = false;
};
