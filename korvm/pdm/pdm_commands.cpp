/*
 * Keeps the commands a client adds, makes them known to the host, reports their use to the client
 * and builds menus through the host's automation. A new command goes into the manager's
 * collection, and its full name joins a pending list shared by all managers. A menu entry's macro
 * first calls a function that hands the pending names to the host and then runs the command. Each
 * such command runs the same handler, which finds the name in CMDNAMES, looks the command up and
 * sends the client its event. Menu objects are thin holders of host interfaces, and a second
 * shared table links the names of top menus to their labels.
 */
#include "korvm/pdm/pdm_commands.h"

#include <iterator>
#include <new>
#include <string>

#include "korvane/ed/kved_script.h"
#include "korvm/app/app_object.h"
#include "korvm/app/command_registry.h"
#include "korvm/base/module_callback.h"
#include "korvm/base/script_call.h"
#include "korvm/base/sysvar_holder.h"
#include "mavren/mv_file_system.h"
#include "mavren/mvl_heap.h"
#include "korvm/pdm/pdm_application.h"
#include "korvm/pdm/pdm_bstr.h"
#include "korvm/pdm/pdm_drawing.h"
#include "korvm/pdm/pdm_error.h"

namespace {

constexpr uint32_t kClientCommandFlags = 0x200000;  // runs in the application context
const mvl_cmd_override kSaveMask[] = {{MVL_CMD_OVR_SAVEFLAGS, 15}, {0, 0}};
constexpr char kMacroQuiet = 0x10;

// Every client command runs this: the host's CMDNAMES names the command, and the client hears it.
void clientCommand() noexcept {
  // Nothing may leave a noexcept function, or the program would end; exceptions are reported here
  // instead.
  try {
    MvString names;
    if (!KvNvSysVar("CMDNAMES").getString(names)) return;
    KvNvPDMApplicationImpl* service = KvNvPDMApplicationImpl::instance(true);
    KvNvCOMPtr<KvNvPDMCommandMgr> manager;
    manager.assign(service ? service->commandMgr() : nullptr);
    auto* impl = dynamic_cast<KvNvPDMCommandMgrImpl*>(manager.get());
    // CMDNAMES lists the nested commands running, the innermost last.
    const size_t quote = names.str().find_last_of('\'');
    // For "LINE'KNRUN" the last quote is at position 4 and the text from position 5, "KNRUN", is
    // the running command. Without a quote the whole text is the name.
    MvString name = quote == std::string::npos ? names : names.mid(quote + 1);
    KvNvPDMCommandImpl* command = impl ? impl->getCommand(name.makeUpper()) : nullptr;
    // The command is borrowed from the collection, so it is not released here. It can be set only
    // when the service gave a manager, so service is not null at this point.
    if (command) service->notifier().commandInvoked(command->prefix(), command->name());
  } catch (...) {
    mvl_report_exception();
  }
}

// Called by the menu macros just before the command they run, so that a command added since the
// last call is known to the host in time.
int registerPendingCommands() {
  KvNvPDMCommandMgrImpl::registerPending();
  return mvl_retvoid();
}

// The fixed entries: a command that runs the common handler, and the function the menu macros
// call.
const mvl_cmd_descriptor kEntries[] = {
    {"knpdmcommand", kClientCommandFlags, nullptr, clientCommand, nullptr, kSaveMask},
    {"knpdmregistercommands", MVL_CMD_LISPFUNC, mvl_guarded<registerPendingCommands>, nullptr, nullptr, kSaveMask},
};
// The table is added while the module's static objects are set up; the variable exists for the
// sake of that call.
[[maybe_unused]] const bool s_entriesAdded = mvl_cmd_add_statics(kEntries);

// Null while no command waits. addItem makes the list and discardPending frees it.
std::vector<MvString>* s_pending = nullptr;

// The popup menu of a client menu item, with a reference; null when it holds none.
KvNvCOMPtr<IKorvPopupMenu> popupOf(KvNvPDMMenuItem* item) {
  KvNvCOMPtr<IKorvPopupMenu> menu;
  // attach takes over the reference that popupMenu() added, so the menu is released once.
  menu.attach(item ? item->popupMenu() : nullptr);
  return menu;
}

// A text argument for the host's automation; empty on a text that does not convert.
VARIANT textVariant(KvNvPDM_BSTR& text) { return kvwinVariantBstr(text.wide()); }

// Takes over the BSTR and frees it, so callers must not free it themselves. Null gives the empty
// text. The result is copied out before the holder goes.
MvString narrow(BSTR text) {
  KvNvPDM_BSTR owned(text);
  return owned.narrow();
}

// Menu positions start at 0, so negative values are free to stand for the two outcomes without a
// position.
constexpr LONG kNoHelpMenu = -1;
constexpr LONG kMenusUnread = -2;

// The position of the first of the count popup menus whose tag marks the Help menu; kNoHelpMenu
// when none does, kMenusUnread when a menu or its tag cannot be read (the record's errors step and
// step + 10).
LONG helpMenuAt(IKorvPopupMenus* menus, LONG count, KvNvPDMError& record, int step) {
  for (LONG i = 0; i < count; ++i) {
    KvNvCOMPtr<IKorvPopupMenu> menu;
    if (FAILED(menus->Item(kvwinVariantLong(i), menu.out())) || !menu) {
      record.error(kKvNvPDMInternalError, step);
      return kMenusUnread;
    }
    BSTR tag = nullptr;
    if (FAILED(menu->get_TagString(&tag))) {
      record.error(kKvNvPDMInternalError, step + 10);
      return kMenusUnread;
    }
    if (KvNvPDMCommandMgrImpl::isHelpMenuTag(narrow(tag))) return i;
  }
  return kNoHelpMenu;
}

}  // namespace

// The letter ranges are written out so that the answer does not depend on the locale and bytes
// outside ASCII are refused. "RUN_2-A" passes and "RUN 2" does not. The empty text passes too; a
// command whose full name comes out empty is refused later by addItem.
bool kvnvPdmIsCommandWord(const MvString& text) {
  for (char c : text.str()) {
    const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    if (!letter && !(c >= '0' && c <= '9') && c != '_' && c != '-') return false;
  }
  return true;
}

// ---- commands ----

int32_t KvNvPDMCommandImpl::release() {
  // The last release deletes the object, so it must have been made with new and must not be used
  // afterwards.
  if (--m_count > 0) return m_count;
  delete this;
  return 0;
}

// Each of the two help setters tries to register, because either may come last. The first one
// called on a new command answers false, which just means that the other half is missing.
bool KvNvPDMCommandImpl::setHelpFile(const MvString& file) {
  m_helpFile = file;
  return registerHelp();
}

bool KvNvPDMCommandImpl::setHelpTopic(const MvString& topic) {
  m_helpTopic = topic;
  return registerHelp();
}

bool KvNvPDMCommandImpl::registerHelp() {
  const MvString full = fullName();
  if (m_helpFile.isEmpty() || m_helpTopic.isEmpty() || full.isEmpty()) return false;
  // The host files the help under the full command name, so all three texts are needed before it
  // is asked.
  return kvedSetFunHelp(full.c_str(), m_helpFile.c_str(), m_helpTopic.c_str(), 0) == RTNORM;
}

// ---- the collection ----

int32_t KvNvPDMCommandsImpl::release() {
  if (--m_count > 0) return m_count;
  delete this;
  return 0;
}

// Gives back the collection's own references. A command that a client still holds lives on.
KvNvPDMCommandsImpl::~KvNvPDMCommandsImpl() {
  for (auto& [name, command] : m_commands) command->release();
}

// The index follows the order of the map, not the order of adding, so it is no lasting handle for
// a command. The caller gets a reference to release; an index out of range gives null.
KvNvPDMCommand* KvNvPDMCommandsImpl::item(int32_t index) {
  if (index < 0 || index >= count()) return nullptr;
  auto it = m_commands.begin();
  std::advance(it, index);
  it->second->addRef();
  return it->second;
}

bool KvNvPDMCommandsImpl::addItem(KvNvPDMCommandImpl* command) {
  KvNvPDMError record("KvNvPDMCommandsImpl::addItem");
  if (!command) {
    record.error(kKvNvPDMInternalError, 10);
    return false;
  }
  const MvString full = command->fullName();
  // An empty or already used name is refused without an error record. This comes before the
  // pending list is touched, so a name is not queued twice by one collection.
  if (full.isEmpty() || m_commands.count(full.str())) return false;
  std::vector<MvString>*& pending = KvNvPDMCommandMgrImpl::pendingNames();
  if (!pending) pending = new std::vector<MvString>;
  pending->push_back(full);
  // The map's own reference, given back in the destructor; the caller keeps the one it came with.
  command->addRef();
  m_commands.emplace(full.str(), command);
  return true;
}

// The name is put into upper case for the search, so any spelling finds the command. The pointer
// is borrowed: no reference is added.
KvNvPDMCommandImpl* KvNvPDMCommandsImpl::find(const MvString& fullName) const {
  MvString upper = fullName;
  upper.makeUpper();
  auto it = m_commands.find(upper.str());
  return it == m_commands.end() ? nullptr : it->second;
}

// ---- the manager ----

int32_t KvNvPDMCommandMgrImpl::release() {
  if (--m_count > 0) return m_count;
  delete this;
  return 0;
}

// Gives up the manager's reference; a client that still holds the collection keeps it alive.
KvNvPDMCommandMgrImpl::~KvNvPDMCommandMgrImpl() {
  if (m_commands) m_commands->release();
}

// Returned by reference to the pointer itself, so that addItem can create the list.
std::vector<MvString>*& KvNvPDMCommandMgrImpl::pendingNames() { return s_pending; }

// The map is made on first use and never deleted, so it stays usable while static objects are
// being destroyed at exit. All managers share it.
std::map<MvString, MvString>& KvNvPDMCommandMgrImpl::menuNames() {
  static auto* names = new std::map<MvString, MvString>;
  return *names;
}

bool KvNvPDMCommandMgrImpl::isHelpMenuTag(const MvString& tag) {
  return tag.str() == "ID_HelpPop" || tag.str() == "ID_MnHelp";
}

// Hands each waiting name to the host with a descriptor made for it. The list is then thrown away,
// so a second call without new commands does nothing.
void KvNvPDMCommandMgrImpl::registerPending() {
  if (!s_pending) return;
  KvNvApp* app = mvl_app_get();
  for (const MvString& name : *s_pending) {
    // The descriptor needs a name that outlives the pending list, hence the copy.
    char* copy = mvl_strdup(name.c_str());
    auto* desc = copy ? new (std::nothrow)
                            mvl_cmd_descriptor{copy, kClientCommandFlags, nullptr, clientCommand, nullptr, kSaveMask}
                      : nullptr;
    // After a success both the copy and the descriptor are left in place for the host. After a
    // failure nothing refers to them, so they are freed below.
    if (desc && app && app->implementation && app->implementation->addCommand(desc)) continue;
    mvl_free(copy);
    delete desc;
  }
  discardPending();
}

void KvNvPDMCommandMgrImpl::discardPending() {
  delete s_pending;
  // Back to null so that the next addItem starts a new list.
  s_pending = nullptr;
}

// Made on first use and returned without an added reference; the manager remains the owner.
KvNvPDMCommandsImpl* KvNvPDMCommandMgrImpl::collection(KvNvPDMError& record) {
  if (!m_commands) m_commands = new (std::nothrow) KvNvPDMCommandsImpl;
  if (!m_commands) record.error(kKvNvPDMOutOfMemory, 10);
  return m_commands;
}

KvNvPDMCommands* KvNvPDMCommandMgrImpl::commands() {
  KvNvPDMError record("KvNvPDMCommandMgrImpl::commands");
  KvNvPDMCommandsImpl* all = collection(record);
  // This reference belongs to the caller.
  if (all) all->addRef();
  return all;
}

KvNvPDMCommand* KvNvPDMCommandMgrImpl::addCommand(const MvString& prefix, const MvString& name,
                                                  const MvString& helpTopic, const MvString& helpFile,
                                                  const MvString& helpString) {
  KvNvPDMError record("KvNvPDMCommandMgrImpl::addCommand");
  // Tested before anything is made. The names later go into a menu macro and are compared with
  // CMDNAMES, where a blank or a quote would split them.
  if (!kvnvPdmIsCommandWord(prefix) || !kvnvPdmIsCommandWord(name)) {
    record.error(kKvNvPDMInvalidArguments, 5);
    return nullptr;
  }
  KvNvCOMPtr<KvNvPDMCommandImpl> command;
  command.assign(new (std::nothrow) KvNvPDMCommandImpl(prefix, name));
  if (!command) {
    record.error(kKvNvPDMOutOfMemory, 10);
    return nullptr;
  }
  // Setting the topic alone cannot register the help; the setHelpFile call that follows does it
  // when both texts are given.
  command->setHelpTopic(helpTopic);
  command->setHelpFile(helpFile);
  command->setHelpString(helpString);
  KvNvPDMCommandsImpl* all = collection(record);
  if (!all) {
    record.error(kKvNvPDMInternalError, 20);
    return nullptr;
  }
  // On success the reference made here goes to the caller, next to the one the collection took.
  // When the name is refused the pointer lets go of the command and it is deleted.
  return all->addItem(command.get()) ? command.detach() : nullptr;
}

// The client's form of the search: it adds a reference for the caller. A name that is not found
// gives null without an error record.
KvNvPDMCommand* KvNvPDMCommandMgrImpl::getCommand(const MvString& prefix, const MvString& name) {
  KvNvPDMError record("KvNvPDMCommandMgrImpl::getCommand");
  if (!m_commands) {
    record.error(kKvNvPDMOutOfMemory, 10);
    return nullptr;
  }
  KvNvPDMCommandImpl* command = m_commands->find(KvNvPDMCommand::fullName(prefix, name));
  if (command) command->addRef();
  return command;
}

// The module's own form of the search: the result is borrowed and must not be released.
KvNvPDMCommandImpl* KvNvPDMCommandMgrImpl::getCommand(const MvString& fullName) {
  KvNvPDMError record("KvNvPDMCommandMgrImpl::getCommand (2)");
  if (!m_commands) {
    record.error(kKvNvPDMOutOfMemory, 10);
    return nullptr;
  }
  return m_commands->find(fullName);
}

// ---- menus ----

bool KvNvPDMCommandMgrImpl::getMenus(KvNvCOMPtr<IKorvPopupMenus>& menus, KvNvPDMError& record) {
  // The error numbers tell where it stopped: 10 for no menu group, 20 for a group whose menus
  // cannot be read.
  KvNvCOMPtr<IKorvMenuGroup> group;
  if (!getMenuGroup(group, record)) {
    record.error(kKvNvPDMInternalError, 10);
    return false;
  }
  if (FAILED(group->get_Menus(menus.out())) || !menus) {
    record.error(kKvNvPDMInternalError, 20);
    return false;
  }
  return true;
}

// Finds the group in one of two ways. If the menu file named by MENUNAME is in the table, the
// group with the matching name is sought: "korvmxr" in any case leads to "KNXR". Otherwise the
// first group that has a Help menu is taken.
bool KvNvPDMCommandMgrImpl::getMenuGroup(KvNvCOMPtr<IKorvMenuGroup>& group, KvNvPDMError& record) {
  static const struct {
    const char* menu;
    const char* group;
  } kGroups[] = {{"KORVM", "KN"}, {"KORVMXR", "KNXR"}, {"QRTV", "QRTV"}, {"QRTVXR", "QRTVXR"}};
  // Stays empty when MENUNAME cannot be read or names a file outside the table; that selects the
  // search by Help menu.
  MvString wanted;
  MvString menuName;
  if (KvNvSysVar("MENUNAME").getString(menuName)) {
    const MvString file = MvFileName(menuName.c_str()).fileName();
    for (const auto& g : kGroups)
      if (!file.isEmpty() && file.equalsNoCase(g.menu)) wanted = g.group;
  }
  KvNvCOMPtr<IKorvApplication> application;
  if (!KvNvPDMUtilCom::getKorvApplication(application, record)) return false;
  KvNvCOMPtr<IKorvMenuGroups> groups;
  if (FAILED(application->get_MenuGroups(groups.out())) || !groups) {
    record.error(kKvNvPDMInternalError, 20);
    return false;
  }
  LONG count = 0;
  if (FAILED(groups->get_Count(&count))) {
    record.error(kKvNvPDMInternalError, 30);
    return false;
  }
  for (LONG i = 0; i < count; ++i) {
    // The result is written straight into the caller's pointer, which is why the group from the
    // last round is still there if the loop ends without a match.
    if (FAILED(groups->Item(kvwinVariantLong(i), group.out())) || !group) {
      record.error(kKvNvPDMInternalError, 40);
      return false;
    }
    // With a wanted name the menus are not looked at. The group name is compared exactly, unlike
    // the file name above.
    if (!wanted.isEmpty()) {
      BSTR name = nullptr;
      if (FAILED(group->get_Name(&name))) {
        record.error(kKvNvPDMInternalError, 50);
        return false;
      }
      if (narrow(name).str() == wanted.str()) return true;
      continue;
    }
    KvNvCOMPtr<IKorvPopupMenus> menus;
    LONG menuCount = 0;
    if (FAILED(group->get_Menus(menus.out())) || !menus) {
      record.error(kKvNvPDMInternalError, 60);
      return false;
    }
    if (FAILED(menus->get_Count(&menuCount))) {
      record.error(kKvNvPDMInternalError, 70);
      return false;
    }
    const LONG help = helpMenuAt(menus.get(), menuCount, record, 80);
    // The record already holds the reason: step 80 for a menu that cannot be read, 90 for its tag.
    if (help == kMenusUnread) return false;
    if (help != kNoHelpMenu) return true;
  }
  // None chosen: the last group examined, if any.
  return static_cast<bool>(group);
}

// No parent means a menu of the menu bar, otherwise a submenu of the parent.
KvNvPDMMenuItem* KvNvPDMCommandMgrImpl::createMenu(KvNvPDMMenuItem* parent, const MvString& keyOrName,
                                                   const MvString& label) {
  return parent ? createSubMenu(parent, keyOrName, label) : createNewMenu(keyOrName, label);
}

KvNvPDMMenuItem* KvNvPDMCommandMgrImpl::getMenu(KvNvPDMMenuItem* parent, const MvString& keyOrName) {
  return parent ? getSubMenuItem(parent, keyOrName) : getMenuItem(keyOrName);
}

KvNvPDMMenuItem* KvNvPDMCommandMgrImpl::createNewMenu(const MvString& menuName, const MvString& label) {
  KvNvPDMError record("KvNvPDMCommandMgrImpl::createNewMenu");
  std::map<MvString, MvString>& names = menuNames();
  // A name or a label can be used once: a known name, or a label already listed under another
  // name, gives null before the host is asked.
  if (names.count(menuName)) return nullptr;
  for (const auto& [name, taken] : names)
    if (taken.str() == label.str()) return nullptr;
  // getMenuItem depends on this entry, because it goes from the name to the label and finds the
  // host's menu by that.
  names.emplace(menuName, label);

  KvNvCOMPtr<IKorvPopupMenus> menus;
  if (!getMenus(menus, record)) return nullptr;
  // The one holder serves all calls below; its BSTR is made once and freed on return.
  KvNvPDM_BSTR text(label);
  KvNvCOMPtr<IKorvPopupMenu> existing;
  // The host already has a menu with this label, perhaps one made elsewhere, so no second one is
  // made. No error is recorded.
  if (SUCCEEDED(menus->Item(textVariant(text), existing.out())) && existing) return nullptr;
  LONG count = 0;
  if (FAILED(menus->get_Count(&count))) {
    record.error(kKvNvPDMInternalError, 30);
    return nullptr;
  }
  KvNvCOMPtr<IKorvPopupMenu> made;
  // The new menu goes in front of the Help menu.
  const LONG help = helpMenuAt(menus.get(), count, record, 40);
  // The search for the Help menu has recorded 40 or 50 by then; that is why the numbers go on at
  // 60.
  if (help == kMenusUnread) return nullptr;
  if (help != kNoHelpMenu) {
    // The popup is first added to the group and then placed in the bar at the position found for
    // Help. With Help at 7 the new menu is inserted at 7.
    if (FAILED(menus->Add(text.wide(), made.out())) || !made) {
      record.error(kKvNvPDMInternalError, 60);
      return nullptr;
    }
    if (FAILED(menus->InsertMenuInMenuBar(text.wide(), kvwinVariantLong(help)))) {
      record.error(kKvNvPDMInternalError, 70);
      return nullptr;
    }
  }
  // Nothing has been made yet, which at this point means there is no Help menu. The menu goes to
  // the end: count was read before Add, so with 8 menus the position passed is 9.
  if (!made) {
    if (FAILED(menus->Add(text.wide(), made.out())) || !made) {
      record.error(kKvNvPDMInternalError, 80);
      return nullptr;
    }
    if (FAILED(menus->InsertMenuInMenuBar(text.wide(), kvwinVariantLong(count + 1)))) {
      record.error(kKvNvPDMInternalError, 90);
      return nullptr;
    }
  }
  // The menu item takes over the popup's reference. It has no entry, since a menu of the bar is
  // not an entry of another menu.
  return new (std::nothrow) KvNvPDMMenuItemImpl(made.detach(), nullptr);
}

// Finds just the menus whose names createNewMenu has listed; others of the host give null even if
// their label is known.
KvNvPDMMenuItem* KvNvPDMCommandMgrImpl::getMenuItem(const MvString& menuName) {
  KvNvPDMError record("KvNvPDMCommandMgrImpl::getMenuItem");
  const std::map<MvString, MvString>& names = menuNames();
  auto entry = names.find(menuName);
  if (entry == names.end()) return nullptr;
  KvNvCOMPtr<IKorvPopupMenus> menus;
  if (!getMenus(menus, record)) return nullptr;
  KvNvPDM_BSTR label(entry->second);
  KvNvCOMPtr<IKorvPopupMenu> menu;
  // A listed menu that the host no longer has is an ordinary null, not an error.
  if (FAILED(menus->Item(textVariant(label), menu.out())) || !menu) return nullptr;
  return new (std::nothrow) KvNvPDMMenuItemImpl(menu.detach(), nullptr);
}

// Takes the label, not the name given to createNewMenu. A label the host does not know is recorded
// as an error, unlike in getMenuItem.
bool KvNvPDMCommandMgrImpl::removeMenu(const MvString& label) {
  KvNvPDMError record("KvNvPDMCommandMgrImpl::removeMenu");
  KvNvCOMPtr<IKorvPopupMenus> menus;
  if (!getMenus(menus, record)) return false;
  KvNvPDM_BSTR text(label);
  KvNvCOMPtr<IKorvPopupMenu> menu;
  if (FAILED(menus->Item(textVariant(text), menu.out())) || !menu) {
    record.error(kKvNvPDMInternalError, 30);
    return false;
  }
  if (FAILED(menus->RemoveMenuFromMenuBar(textVariant(text)))) {
    record.error(kKvNvPDMInternalError, 40);
    return false;
  }
  return true;
}

KvNvPDMMenuItem* KvNvPDMCommandMgrImpl::createSubMenu(KvNvPDMMenuItem* parent, const MvString& key,
                                                      const MvString& label) {
  KvNvPDMError record("KvNvPDMCommandMgrImpl::createSubMenu");
  KvNvCOMPtr<IKorvPopupMenu> menu = popupOf(parent);
  if (!menu) {
    record.error(kKvNvPDMInternalError, 10);
    return nullptr;
  }
  LONG count = 0;
  if (FAILED(menu->get_Count(&count))) {
    record.error(kKvNvPDMInternalError, 20);
    return nullptr;
  }
  KvNvPDM_BSTR text(label);
  KvNvCOMPtr<IKorvPopupMenu> sub;
  // Added at the end: with 3 entries at positions 0 to 2, count is 3 and the submenu becomes entry
  // 3. The same number then fetches that entry below.
  if (FAILED(menu->AddSubMenu(kvwinVariantLong(count), text.wide(), sub.out()))) {
    record.error(kKvNvPDMInternalError, 30);
    return nullptr;
  }
  if (!sub) {
    record.error(kKvNvPDMInternalError, 40);
    return nullptr;
  }
  KvNvCOMPtr<IKorvPopupMenuItem> entry;
  KvNvPDM_BSTR tag(key);
  // The key is written to the entry in the parent menu. If that cannot be done the submenu is
  // still returned, but without its entry, so getKey and getLabel then read the popup itself.
  if (SUCCEEDED(menu->Item(kvwinVariantLong(count), entry.out())) && entry && SUCCEEDED(entry->put_TagString(tag.wide())))
    return new (std::nothrow) KvNvPDMMenuItemImpl(sub.detach(), entry.detach());
  return new (std::nothrow) KvNvPDMMenuItemImpl(sub.detach(), nullptr);
}

KvNvPDMMenuItem* KvNvPDMCommandMgrImpl::getSubMenuItem(KvNvPDMMenuItem* parent, const MvString& key) {
  KvNvPDMError record("KvNvPDMCommandMgrImpl::getSubMenuItem");
  KvNvCOMPtr<IKorvPopupMenu> menu = popupOf(parent);
  if (!menu) {
    record.error(kKvNvPDMInternalError, 10);
    return nullptr;
  }
  KvNvPDM_BSTR tag(key);
  KvNvCOMPtr<IKorvPopupMenuItem> entry;
  if (SUCCEEDED(menu->Item(textVariant(tag), entry.out())) && entry)
    return new (std::nothrow) KvNvPDMMenuItemImpl(nullptr, entry.detach());
  // Second try with the prefix: key "Tools" is sought as "ID_mnuTools". An entry found this way
  // counts only if it has a submenu, and the result then holds both.
  KvNvPDM_BSTR submenuTag(MvString("ID_mnu") + key);
  KvNvCOMPtr<IKorvPopupMenu> sub;
  if (SUCCEEDED(menu->Item(textVariant(submenuTag), entry.out())) && entry && SUCCEEDED(entry->get_SubMenu(sub.out())) &&
      sub)
    return new (std::nothrow) KvNvPDMMenuItemImpl(sub.detach(), entry.detach());
  return nullptr;
}

KvNvPDMMenuItem* KvNvPDMCommandMgrImpl::addMenuItem(KvNvPDMMenuItem* parent, const MvString& key,
                                                    const MvString& label, KvNvPDMCommand* command) {
  // A label needs a command and an empty label asks for a separator, for which the command may be
  // null. These refusals leave no error record.
  if ((!label.isEmpty() && !command) || !parent) return nullptr;
  KvNvPDMError record("KvNvPDMCommandMgrImpl::addMenuItem");
  KvNvCOMPtr<IKorvPopupMenu> menu = popupOf(parent);
  if (!menu) {
    record.error(kKvNvPDMInternalError, 10);
    return nullptr;
  }
  LONG count = 0;
  if (FAILED(menu->get_Count(&count))) {
    record.error(kKvNvPDMInternalError, 20);
    return nullptr;
  }
  KvNvCOMPtr<IKorvPopupMenuItem> item;
  // A separator carries neither key nor help, so it is finished here.
  if (label.isEmpty()) {
    if (FAILED(menu->AddSeparator(kvwinVariantLong(count), item.out())) || !item) {
      record.error(kKvNvPDMInternalError, 40);
      return nullptr;
    }
    return new (std::nothrow) KvNvPDMMenuItemImpl(nullptr, item.detach());
  }
  // The macro runs the command by its full name, so an empty one cannot be used.
  const MvString full = KvNvPDMCommand::fullName(command->prefix(), command->name());
  if (full.isEmpty()) {
    record.error(kKvNvPDMInternalError, 30);
    return nullptr;
  }
  const std::string quiet(1, kMacroQuiet);
  // For the command "KNRUN" the macro is the call of knpdmregistercommands between two quiet
  // characters, followed by " _KNRUN ". The call must come first, since the host may not know the
  // command until its pending name is registered. The entry keeps this text alone and holds no
  // reference to the command object.
  KvNvPDM_BSTR text(label), macro(MvString(quiet + "(knpdmregistercommands)" + quiet + " _" + full.str() + " "));
  if (FAILED(menu->AddMenuItem(kvwinVariantLong(count), text.wide(), macro.wide(), item.out())) || !item) {
    record.error(kKvNvPDMInternalError, 40);
    return nullptr;
  }
  KvNvPDM_BSTR tag(key), help(command->helpString());
  // An empty key leaves the entry without a tag, and that is no error.
  if (!key.isEmpty() && FAILED(item->put_TagString(tag.wide()))) {
    record.error(kKvNvPDMInternalError, 50);
    return nullptr;
  }
  // The help text is an extra: the entry is returned even if the host refuses it.
  if (!command->helpString().isEmpty()) item->put_HelpString(help.wide());
  return new (std::nothrow) KvNvPDMMenuItemImpl(nullptr, item.detach());
}

// ---- menu items ----

KvNvPDMMenuItemImpl::KvNvPDMMenuItemImpl(IKorvPopupMenu* menu, IKorvPopupMenuItem* item) {
  // Takes over one reference of each pointer without adding any, so callers pass detached
  // pointers. Either may be null.
  m_menu.attach(menu);
  m_item.attach(item);
}

int32_t KvNvPDMMenuItemImpl::release() {
  if (--m_count > 0) return m_count;
  delete this;
  return 0;
}

// When both are held the entry is read, not the popup, so a submenu answers with the tag and label
// it has in its parent. A popup alone gives its tag and name. On failure the caller's text stays
// unchanged.
bool KvNvPDMMenuItemImpl::readText(bool key, MvString& text) {
  KvNvPDMError record(key ? "KvNvPDMCommandMgrImpl::getKey" : "KvNvPDMCommandMgrImpl::getLabel");
  BSTR value = nullptr;
  if (m_item) {
    if (FAILED(key ? m_item->get_TagString(&value) : m_item->get_Label(&value))) {
      record.error(kKvNvPDMInternalError, 20);
      return false;
    }
  } else if (m_menu) {
    if (FAILED(key ? m_menu->get_TagString(&value) : m_menu->get_Name(&value))) {
      record.error(kKvNvPDMInternalError, 10);
      return false;
    }
  } else {
    return false;
  }
  // narrow() takes over the BSTR, so it needs no freeing here.
  text = narrow(value);
  return true;
}

bool KvNvPDMMenuItemImpl::getKey(MvString& key) { return readText(true, key); }
bool KvNvPDMMenuItemImpl::getLabel(MvString& label) { return readText(false, label); }

KvNvPDMMenuItem* KvNvPDMMenuItemImpl::getParent() {
  // Answers for plain entries. A menu of the bar has no entry and a submenu holds its popup as
  // well; both give null without an error record.
  if (!m_item || m_menu) return nullptr;
  KvNvPDMError record("KvNvPDMCommandMgrImpl::getParent");
  KvNvCOMPtr<IKorvPopupMenu> parent;
  if (FAILED(m_item->get_Parent(parent.out())) || !parent) {
    record.error(kKvNvPDMInternalError, 10);
    return nullptr;
  }
  return new (std::nothrow) KvNvPDMMenuItemImpl(parent.detach(), nullptr);
}

// The check mark belongs to an entry, so an item that holds a popup alone answers false. The
// caller's value changes only on success.
bool KvNvPDMMenuItemImpl::isChecked(bool& checked) {
  VARIANT_BOOL value = VARIANT_FALSE;
  if (!m_item || FAILED(m_item->get_Check(&value))) return false;
  checked = value == VARIANT_TRUE;
  return true;
}

bool KvNvPDMMenuItemImpl::setChecked(bool checked) {
  // Written out because VARIANT_TRUE is -1, not the 1 that a bool would convert to.
  return m_item && SUCCEEDED(m_item->put_Check(checked ? VARIANT_TRUE : VARIANT_FALSE));
}

// Works like isChecked: false means that the state could not be read, not that the entry is
// disabled.
bool KvNvPDMMenuItemImpl::isEnabled(bool& enabled) {
  VARIANT_BOOL value = VARIANT_FALSE;
  if (!m_item || FAILED(m_item->get_Enable(&value))) return false;
  enabled = value == VARIANT_TRUE;
  return true;
}

bool KvNvPDMMenuItemImpl::setEnabled(bool enabled) {
  return m_item && SUCCEEDED(m_item->put_Enable(enabled ? VARIANT_TRUE : VARIANT_FALSE));
}

// Adds a reference for the caller, which popupOf takes over. An item without a popup gives null,
// so it cannot serve as the parent of other entries.
IKorvPopupMenu* KvNvPDMMenuItemImpl::popupMenu() {
  if (m_menu) m_menu->AddRef();
  return m_menu.get();
}
