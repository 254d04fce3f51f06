// The client's commands and menus: the command manager, its collection of client commands, the
// client's menu items over the host's menu automation objects, and the host entries that make
// client commands host commands ("knpdmregistercommands") and run them ("knpdmcommand").
//
// A new client command waits in the pending list until "knpdmregistercommands" runs (through the
// service's registerCommands, or first in the macro of every client menu item); then each pending
// full name becomes a host command whose handler tells the client through commandInvoked. The
// list is dropped unregistered when the module stops. The map of the client's menu names to the
// labels of the menus made for them lasts the whole run: a name or label once used stays taken.
#pragma once

#include <map>
#include <vector>

#include "korvane/ed/kved_automation.h"
#include "korvm/pdm/kvnv_pdm.h"

class KvNvPDMError;

// A prefix or name a client command may have: letters, digits, "_" and "-" only (it becomes a host
// command name and the text of a menu macro, where a blank, a parenthesis or a line end would run
// something else).
bool kvnvPdmIsCommandWord(const MvString& text);

class KvNvPDMCommandImpl final : public KvNvPDMCommand {
 public:
  KvNvPDMCommandImpl(const MvString& prefix, const MvString& name) : m_prefix(prefix), m_name(name) {}
  KvNvPDMCommandImpl(const KvNvPDMCommandImpl&) = delete;
  KvNvPDMCommandImpl& operator=(const KvNvPDMCommandImpl&) = delete;

  int32_t addRef() override { return ++m_count; }
  int32_t release() override;
  MvString prefix() override { return m_prefix; }
  MvString name() override { return m_name; }
  MvString helpFile() override { return m_helpFile; }
  MvString helpString() override { return m_helpString; }
  MvString helpTopic() override { return m_helpTopic; }
  bool setHelpFile(const MvString& file) override;
  void setHelpString(const MvString& text) override { m_helpString = text; }
  bool setHelpTopic(const MvString& topic) override;

  MvString fullName() const { return KvNvPDMCommand::fullName(m_prefix, m_name); }

 private:
  ~KvNvPDMCommandImpl() override = default;
  // Binds file and topic to the host command once both (and the full name) are set.
  bool registerHelp();

  int32_t m_count = 1;
  MvString m_prefix, m_name, m_helpFile, m_helpString, m_helpTopic;
};

class KvNvPDMCommandsImpl final : public KvNvPDMCommands {
 public:
  KvNvPDMCommandsImpl() = default;
  KvNvPDMCommandsImpl(const KvNvPDMCommandsImpl&) = delete;
  KvNvPDMCommandsImpl& operator=(const KvNvPDMCommandsImpl&) = delete;

  int32_t addRef() override { return ++m_count; }
  int32_t release() override;
  int32_t count() override { return static_cast<int32_t>(m_commands.size()); }
  KvNvPDMCommand* item(int32_t index) override;

  // Stores the command (a reference added) and queues its full name for registration; false for
  // a null command (error -1), an empty full name or one already present.
  bool addItem(KvNvPDMCommandImpl* command);
  // The command of a full name (any letter case), no reference added; null when absent.
  KvNvPDMCommandImpl* find(const MvString& fullName) const;

 private:
  ~KvNvPDMCommandsImpl() override;

  int32_t m_count = 1;
  std::map<std::string, KvNvPDMCommandImpl*> m_commands;  // byte order of the full names
};

class KvNvPDMCommandMgrImpl final : public KvNvPDMCommandMgr {
 public:
  KvNvPDMCommandMgrImpl() = default;
  KvNvPDMCommandMgrImpl(const KvNvPDMCommandMgrImpl&) = delete;
  KvNvPDMCommandMgrImpl& operator=(const KvNvPDMCommandMgrImpl&) = delete;

  int32_t addRef() override { return ++m_count; }
  int32_t release() override;
  KvNvPDMCommands* commands() override;
  KvNvPDMCommand* addCommand(const MvString& prefix, const MvString& name, const MvString& helpTopic,
                             const MvString& helpFile, const MvString& helpString) override;
  KvNvPDMMenuItem* addMenuItem(KvNvPDMMenuItem* parent, const MvString& key, const MvString& label,
                               KvNvPDMCommand* command) override;
  KvNvPDMMenuItem* createMenu(KvNvPDMMenuItem* parent, const MvString& keyOrName, const MvString& label) override;
  bool removeMenu(const MvString& label) override;
  KvNvPDMCommand* getCommand(const MvString& prefix, const MvString& name) override;
  KvNvPDMMenuItem* getMenu(KvNvPDMMenuItem* parent, const MvString& keyOrName) override;

  // The command of a full name for the command handler (any letter case), no reference added.
  KvNvPDMCommandImpl* getCommand(const MvString& fullName);

  // The full names waiting for host registration (null before the first).
  static std::vector<MvString>*& pendingNames();
  // Makes every pending name a host command and empties the list.
  static void registerPending();
  // Drops the pending names unregistered (module stop).
  static void discardPending();
  // The client's menu names and the labels of the menus made for them.
  static std::map<MvString, MvString>& menuNames();
  // Whether a popup menu's tag marks the Help menu.
  static bool isHelpMenuTag(const MvString& tag);

 private:
  ~KvNvPDMCommandMgrImpl() override;

  KvNvPDMCommandsImpl* collection(KvNvPDMError& record);
  // The menu group the client's menus go to; false (the record's error -1) when none can be had.
  bool getMenuGroup(KvNvCOMPtr<IKorvMenuGroup>& group, KvNvPDMError& record);
  // The pop-up menus of the chosen group (errors 10 and 20 of the calling operation).
  bool getMenus(KvNvCOMPtr<IKorvPopupMenus>& menus, KvNvPDMError& record);
  KvNvPDMMenuItem* createNewMenu(const MvString& menuName, const MvString& label);
  KvNvPDMMenuItem* getMenuItem(const MvString& menuName);
  KvNvPDMMenuItem* createSubMenu(KvNvPDMMenuItem* parent, const MvString& key, const MvString& label);
  KvNvPDMMenuItem* getSubMenuItem(KvNvPDMMenuItem* parent, const MvString& key);

  int32_t m_count = 1;
  KvNvPDMCommandsImpl* m_commands = nullptr;  // one reference held
};

// A client menu or menu item: a host popup menu, a host popup menu item, or both (a submenu with
// the item that opens it); one automation reference held on each.
class KvNvPDMMenuItemImpl final : public KvNvPDMMenuItem {
 public:
  // Takes over the caller's reference of each object given.
  KvNvPDMMenuItemImpl(IKorvPopupMenu* menu, IKorvPopupMenuItem* item);
  KvNvPDMMenuItemImpl(const KvNvPDMMenuItemImpl&) = delete;
  KvNvPDMMenuItemImpl& operator=(const KvNvPDMMenuItemImpl&) = delete;

  int32_t addRef() override { return ++m_count; }
  int32_t release() override;
  bool getKey(MvString& key) override;
  bool getLabel(MvString& label) override;
  KvNvPDMMenuItem* getParent() override;
  bool isChecked(bool& checked) override;
  bool setChecked(bool checked) override;
  bool isEnabled(bool& enabled) override;
  bool setEnabled(bool enabled) override;
  IKorvPopupMenu* popupMenu() override;

  IKorvPopupMenuItem* item() const { return m_item.get(); }

 private:
  ~KvNvPDMMenuItemImpl() override = default;
  bool readText(bool key, MvString& text);

  int32_t m_count = 1;
  KvNvCOMPtr<IKorvPopupMenu> m_menu;
  KvNvCOMPtr<IKorvPopupMenuItem> m_item;
};
