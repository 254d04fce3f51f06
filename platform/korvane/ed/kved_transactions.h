// Transactions: a document's transaction manager and the long-transaction manager, with their
// reactors.
#pragma once

#include <algorithm>
#include <utility>
#include <vector>

#include "korvane/kv/kv_status.h"
#include "korvane/rx/kvrx.h"

class KvApDocument;
class KvDbLongTransaction;
class KvDbObjectId;
class KvDbObjectIdArray;
class KvGeMatrix3d;
class KvTransactionManager;

// Notifications of a document's transaction manager, with the number of active transactions.
class KvTransactionReactor : public KvRxObject {
 public:
  KVRX_DECLARE_MEMBERS(KvTransactionReactor);
  virtual void transactionAboutToStart(int& numTransactions, KvTransactionManager* tm) { (void)numTransactions; (void)tm; }
  virtual void transactionStarted(int& numTransactions, KvTransactionManager* tm) { (void)numTransactions; (void)tm; }
  virtual void transactionAboutToEnd(int& numTransactions, KvTransactionManager* tm) { (void)numTransactions; (void)tm; }
  virtual void transactionEnded(int& numTransactions, KvTransactionManager* tm) { (void)numTransactions; (void)tm; }
  virtual void transactionAboutToAbort(int& numTransactions, KvTransactionManager* tm) { (void)numTransactions; (void)tm; }
  virtual void transactionAborted(int& numTransactions, KvTransactionManager* tm) { (void)numTransactions; (void)tm; }
  virtual void endCalledOnOutermostTransaction(int& numTransactions, KvTransactionManager* tm) {
    (void)numTransactions; (void)tm;
  }
};

// A document's transactions: nesting and notifications (changes are not taken back here; the
// database's undo does that).
class KvTransactionManager : public KvRxObject {
 public:
  KVRX_DECLARE_MEMBERS(KvTransactionManager);
  // Opens a transaction; returns the new number of active ones.
  int startTransaction();
  // Ends / aborts the innermost transaction; false when none is active.
  bool endTransaction();
  bool abortTransaction();
  int numActiveTransactions() const { return m_active; }
  // Graphics are not kept here: queuing the open objects for a flush and flushing only count
  // the requests.
  void queueForGraphicsFlush() { ++m_flushesQueued; }
  void flushGraphics() { ++m_flushes; }
  int graphicsFlushesQueued() const { return m_flushesQueued; }
  int graphicsFlushes() const { return m_flushes; }
  void addReactor(KvTransactionReactor* reactor);
  void removeReactor(KvTransactionReactor* reactor);

 private:
  template <class F>
  void notify(F&& call);
  int m_active = 0;
  int m_flushesQueued = 0;
  int m_flushes = 0;
  std::vector<KvTransactionReactor*> m_reactors;
};

class KvApLongTransactionReactor : public KvRxObject {
 public:
  KVRX_DECLARE_MEMBERS(KvApLongTransactionReactor);
  virtual void beginCheckOut(KvDbLongTransaction& lt, KvDbObjectIdArray& originList) { (void)lt; (void)originList; }
  virtual void endCheckOut(KvDbLongTransaction& lt) { (void)lt; }
  virtual void beginCheckIn(KvDbLongTransaction& lt) { (void)lt; }
  virtual void endCheckIn(KvDbLongTransaction& lt) { (void)lt; }
  virtual void abortLongTransaction(KvDbLongTransaction& lt) { (void)lt; }
  // Refuses the notification being delivered, when the manager lets it be refused
  // (KvApLongTransactionManager::notifyVetoable): 0; otherwise 2.
  int veto();
};

// The long-transaction manager: the long transaction of each document that edits a reference in
// place (see long_transactions.h). Checking work out and in comes with reference editing; here a
// document's long transaction is only begun and ended, with REFEDITNAME following it.
class KvApLongTransactionManager : public KvRxObject {
 public:
  KVRX_DECLARE_MEMBERS(KvApLongTransactionManager);
  // The document's current long transaction, or null.
  KvDbLongTransaction* currentLongTransactionFor(const KvApDocument* doc) const;
  // Begins a long transaction for an open document: the reference name (REFEDITNAME of the
  // document while it lasts), the block whose work is edited, the block it is edited in and the
  // transaction's type (KvDbLongTransaction::type). Null when the document is not open, already
  // has one, the name is empty or a block id is no block of a live drawing.
  KvDbLongTransaction* beginLongTransaction(KvApDocument* doc, const char* name, const KvDbObjectId& originBlock,
                                            const KvDbObjectId& destinationBlock, int type = 0);
  // Ends the document's long transaction (REFEDITNAME becomes ""); false when it has none.
  bool endLongTransaction(KvApDocument* doc);
  // Checks the entities of the transaction's origin block out into its destination, placed by
  // the transform: beginCheckOut (reactors may add to the list), a write-out clone under the
  // transaction's active mapping, endCheckOut; the copies join the work set. eNotApplicable,
  // nothing checked out, when a reactor vetoed beginCheckOut.
  Kv::ErrorStatus checkOut(KvDbLongTransaction* lt, KvDbObjectIdArray& ids, const KvGeMatrix3d& xform);
  // Checks the work set back in: beginCheckIn, the origin block's entities replaced by copies
  // of the work set (brought back by the inverse of the check-out's transform), the work set
  // erased, endCheckIn; then the transaction ends. An external reference's drawing is then
  // written to its file and the reference read from it again; a file that changed since it was
  // read or cannot be written refuses the check-in first (the transaction stays).
  Kv::ErrorStatus checkIn(KvApDocument* doc);
  // Ends the transaction without checking in: abortLongTransaction, the work set erased.
  bool abortLongTransaction(KvApDocument* doc);
  void addReactor(KvApLongTransactionReactor* reactor);
  void removeReactor(KvApLongTransactionReactor* reactor);
  std::vector<KvApLongTransactionReactor*> reactors() const { return m_reactors; }
  // Tells every reactor a notification that a reactor may refuse (veto); true when one did.
  template <class F>
  bool notifyVetoable(F&& call) {
    int outer = m_vetoState;
    m_vetoState = 1;
    std::vector<KvApLongTransactionReactor*> snapshot = m_reactors;
    for (KvApLongTransactionReactor* r : snapshot)
      if (std::find(m_reactors.begin(), m_reactors.end(), r) != m_reactors.end()) call(r);
    bool vetoed = m_vetoState == 2;
    m_vetoState = outer;
    return vetoed;
  }
  // KvApLongTransactionReactor::veto: 0 and the notification refused when it can be, else 2.
  int vetoCurrent();

 private:
  std::vector<KvApLongTransactionReactor*> m_reactors;
  int m_vetoState = 0;  // as KvEditor's
  std::vector<std::pair<const KvApDocument*, KvDbLongTransaction*>> m_current;
};
KvApLongTransactionManager* kvapLongTransactionManager();
