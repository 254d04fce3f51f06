// The toolkit's information about a document: script input for its inputs.
//
// A caller may leave answers for the toolkit's next inputs in a document (the document's current
// result buffer). While script input is on, the toolkit's fields take those answers first, in
// the forms the host's input queue takes (kvedInputQueue). Script error on: an answer from
// there that a field cannot use fails the input (RTERROR); off: the field refuses it and goes
// on with the user's answers. Cancel returns cancel on: when the answers left there are used
// up, the next answer is a cancel; off: the user answers the rest. Script input goes off when
// an input finds the answers used up.
#pragma once

#include <deque>

#include "korvane/db/resbuf.h"
#include "korvane/ed/input/kved_input.h"

class KvApDocument;

class KvZoDocInfo {
 public:
  // The information of the document whose toolkit command runs now; null when none runs.
  static KvZoDocInfo* current();
  // The information of a document, made on first use; null for null. It goes with the
  // document.
  static KvZoDocInfo* getDocInfo(KvApDocument* doc);
  // current(), else the information of the host's current document (null without one).
  static KvZoDocInfo* active();

  bool isScriptInput() const { return m_scriptInput; }
  void setScriptInput(bool on) { m_scriptInput = on; }
  bool isScriptError() const { return m_scriptError; }
  void setScriptError(bool on) { m_scriptError = on; }
  bool isCancelReturnsCancel() const { return m_cancelReturnsCancel; }
  void setCancelReturnsCancel(bool on) { m_cancelReturnsCancel = on; }

  // Replaces the answers left for the toolkit's inputs with those of the chain (copied; null
  // leaves none). False for a malformed chain: then none are left.
  bool setCurrentResbuf(const resbuf* rb);
  // Answers still left.
  int pendingCount() const { return static_cast<int>(m_pending.size()); }

  // The toolkit's inputs take them here.
  bool takePending(KvEdAnswer& out);
  void putBackPending(const KvEdAnswer& answer) { m_pending.push_front(answer); }

 private:
  friend class ZO_Command;
  static KvZoDocInfo*& currentSlot();
  bool m_scriptInput = false;
  bool m_scriptError = false;
  bool m_cancelReturnsCancel = false;
  std::deque<KvEdAnswer> m_pending;
};
