// The host editor object and the run-time classes of the host's reactor bases.
#include <algorithm>

#include "korvane/ed/kved_documents.h"
#include "korvane/ed/kved_reactors.h"
#include "korvane/ed/kved_transactions.h"

// Keeps the reactor lists of the editor, the profile manager and the two transaction managers, and
// tells the profile and transaction reactors what is about to happen and what has happened. The
// editor, the profile manager and the long transaction manager are single objects made on first
// use. Adding a reactor ignores null and duplicates, so one removal undoes repeated additions.
// Notifications walk a copy of the list and check the live list before each call, so reactors may
// add or remove reactors from inside a callback. A reactor's veto goes back to its manager, which
// records it.
KVRX_DEFINE_MEMBERS(KvEditor, KvRxObject)
KVRX_DEFINE_MEMBERS(KvEditorReactor, KvRxObject)
KVRX_DEFINE_MEMBERS(KvEdInputContextReactor, KvRxObject)
KVRX_DEFINE_MEMBERS(KvApDocManagerReactor, KvRxObject)
KVRX_DEFINE_MEMBERS(KvApProfileManagerReactor, KvRxObject)
KVRX_DEFINE_MEMBERS(KvApProfileManager, KvRxObject)
KVRX_DEFINE_MEMBERS(KvApLongTransactionReactor, KvRxObject)
KVRX_DEFINE_MEMBERS(KvApLongTransactionManager, KvRxObject)

KvEditor* kvedEditor() {
  // Made on the first call and not deleted here, so the pointer stays usable while other static
  // objects are destroyed at exit.
  static KvEditor* editor = new KvEditor;
  return editor;
}

void KvEditor::addReactor(KvEditorReactor* reactor) {
  if (!reactor || std::find(m_reactors.begin(), m_reactors.end(), reactor) != m_reactors.end()) return;
  m_reactors.push_back(reactor);
  // hearsCommands() is asked only here. A reactor whose answer changes later must be removed and
  // added again to move between the lists.
  if (reactor->hearsCommands()) m_commandReactors.push_back(reactor);
}

void KvEditor::removeReactor(KvEditorReactor* reactor) {
  // The deliveries in progress keep the reactors they began with.
  for (Delivery* d = m_deliveries; d && !d->copied; d = d->outer) {
    // Saves the first count entries before the erase below shifts them. The walk goes from the
    // innermost delivery outward and can stop at one already copied, because the walk that copied
    // it went on to those outside it.
    d->copy.assign(d->list.begin(), d->list.begin() + static_cast<std::ptrdiff_t>(d->count));
    d->copied = true;
  }
  m_reactors.erase(std::remove(m_reactors.begin(), m_reactors.end(), reactor), m_reactors.end());
  m_commandReactors.erase(std::remove(m_commandReactors.begin(), m_commandReactors.end(), reactor),
                          m_commandReactors.end());
}

// Returned by value, so a caller can loop over it while reactors come and go.
std::vector<KvEditorReactor*> KvEditor::reactors() const { return m_reactors; }

// Returns 2 when there is nothing to veto (state 0). Otherwise it marks the operation vetoed
// (state 2) and returns 0, also for a second veto.
int KvEditor::vetoCurrent() {
  if (m_vetoState == 0) return 2;
  m_vetoState = 2;
  return 0;
}

int KvEditorReactor::veto() { return kvedEditor()->vetoCurrent(); }

// Profiles: the host keeps one current profile name (CPROFILE).
namespace {
struct ProfileState {
  std::string current = "<<Unnamed Profile>>";
  std::vector<KvApProfileManagerReactor*> reactors;
};
ProfileState& profiles() {
  static ProfileState* s = new ProfileState;
  return *s;
}
template <class F>
void notifyProfiles(F&& call) {
  // If reactor A's callback removes B, B is still in this copy but fails the check below and is
  // skipped. A reactor added by A is not in the copy and first hears the next notification.
  std::vector<KvApProfileManagerReactor*> snapshot = profiles().reactors;
  for (KvApProfileManagerReactor* r : snapshot)
    if (std::find(profiles().reactors.begin(), profiles().reactors.end(), r) !=
        profiles().reactors.end())
      call(r);
}
}  // namespace

KvApProfileManager* kvProfileManagerPtr() {
  static KvApProfileManager* m = new KvApProfileManager;
  return m;
}

std::string KvApProfileManager::currentProfile() const { return profiles().current; }

void KvApProfileManager::setCurrentProfile(const char* profileName) {
  if (!profileName || !*profileName) return;
  // Copied because a callback could change the text behind the caller's pointer, and both
  // notifications must give the same name.
  std::string name = profileName;
  notifyProfiles([&](KvApProfileManagerReactor* r) { r->currentProfileWillChange(name.c_str()); });
  // Changed between the two notifications: currentProfile() gives the old name in
  // currentProfileWillChange and the new one in currentProfileChanged.
  profiles().current = name;
  notifyProfiles([&](KvApProfileManagerReactor* r) { r->currentProfileChanged(name.c_str()); });
}

void KvApProfileManager::resetProfile(const char* profileName) {
  if (!profileName || !*profileName) return;
  std::string name = profileName;
  // The comparison is exact, letter case included. The branch is chosen once, so the will and done
  // calls stay a matching pair even if a callback changes the current profile.
  if (name == profiles().current) {
    notifyProfiles([&](KvApProfileManagerReactor* r) { r->currentProfileWillBeReset(name.c_str()); });
    notifyProfiles([&](KvApProfileManagerReactor* r) { r->currentProfileReset(name.c_str()); });
  } else {
    notifyProfiles([&](KvApProfileManagerReactor* r) { r->profileWillReset(name.c_str()); });
    notifyProfiles([&](KvApProfileManagerReactor* r) { r->profileReset(name.c_str()); });
  }
}

void KvApProfileManager::addReactor(KvApProfileManagerReactor* reactor) {
  auto& rs = profiles().reactors;
  if (reactor && std::find(rs.begin(), rs.end(), reactor) == rs.end()) rs.push_back(reactor);
}

void KvApProfileManager::removeReactor(KvApProfileManagerReactor* reactor) {
  auto& rs = profiles().reactors;
  rs.erase(std::remove(rs.begin(), rs.end(), reactor), rs.end());
}

KvApLongTransactionManager* kvapLongTransactionManager() {
  static KvApLongTransactionManager* m = new KvApLongTransactionManager;
  return m;
}

void KvApLongTransactionManager::addReactor(KvApLongTransactionReactor* reactor) {
  if (reactor && std::find(m_reactors.begin(), m_reactors.end(), reactor) == m_reactors.end())
    m_reactors.push_back(reactor);
}

void KvApLongTransactionManager::removeReactor(KvApLongTransactionReactor* reactor) {
  m_reactors.erase(std::remove(m_reactors.begin(), m_reactors.end(), reactor), m_reactors.end());
}

// Follows the same contract as KvEditor::vetoCurrent, with a state of its own.
int KvApLongTransactionManager::vetoCurrent() {
  if (m_vetoState == 0) return 2;
  m_vetoState = 2;
  return 0;
}

int KvApLongTransactionReactor::veto() { return kvapLongTransactionManager()->vetoCurrent(); }

KVRX_DEFINE_MEMBERS(KvTransactionReactor, KvRxObject)
KVRX_DEFINE_MEMBERS(KvTransactionManager, KvRxObject)

template <class F>
void KvTransactionManager::notify(F&& call) {
  // The same copy-and-check scheme as notifyProfiles, over this manager's own list.
  std::vector<KvTransactionReactor*> snapshot = m_reactors;
  for (KvTransactionReactor* r : snapshot)
    if (std::find(m_reactors.begin(), m_reactors.end(), r) != m_reactors.end()) call(r);
}

int KvTransactionManager::startTransaction() {
  int n = m_active;
  // Reactors get the depth before the start here and the depth after it below: with one
  // transaction open they hear 1, then 2.
  notify([&](KvTransactionReactor* r) { r->transactionAboutToStart(n, this); });
  n = ++m_active;
  notify([&](KvTransactionReactor* r) { r->transactionStarted(n, this); });
  return m_active;
}

bool KvTransactionManager::endTransaction() {
  if (m_active == 0) return false;
  int n = m_active;
  if (n == 1) notify([&](KvTransactionReactor* r) { r->endCalledOnOutermostTransaction(n, this); });
  // Read again because a reactor may have opened another transaction in the callback above. It is
  // then the inner one that ends, and 2 is reported.
  n = m_active;
  notify([&](KvTransactionReactor* r) { r->transactionAboutToEnd(n, this); });
  // Lowered between the calls: with two open, transactionAboutToEnd hears 2 and transactionEnded
  // hears 1.
  n = --m_active;
  notify([&](KvTransactionReactor* r) { r->transactionEnded(n, this); });
  return true;
}

// Reports depths as endTransaction does, but has no special notice for the outermost transaction.
// False means none was open.
bool KvTransactionManager::abortTransaction() {
  if (m_active == 0) return false;
  int n = m_active;
  notify([&](KvTransactionReactor* r) { r->transactionAboutToAbort(n, this); });
  n = --m_active;
  notify([&](KvTransactionReactor* r) { r->transactionAborted(n, this); });
  return true;
}

void KvTransactionManager::addReactor(KvTransactionReactor* reactor) {
  if (reactor && std::find(m_reactors.begin(), m_reactors.end(), reactor) == m_reactors.end())
    m_reactors.push_back(reactor);
}

void KvTransactionManager::removeReactor(KvTransactionReactor* reactor) {
  m_reactors.erase(std::remove(m_reactors.begin(), m_reactors.end(), reactor), m_reactors.end());
}
