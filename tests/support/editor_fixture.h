// A headless host with one document for the editor's tests; everything printed is captured, the
// input functions never wait for a terminal, and the session's variables are given back after
// each test.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "korvane/ed/input/kved_input.h"
#include "korvane/ed/kved.h"
#include "korvane/rx/host_output.h"
#include "tests/support/host_vars.h"

// Gives each test a fresh document and offers helpers that turn host callbacks into text a test
// can compare. The two recording reactors override the notifications of the document manager and
// the editor, and write one line to an EventLog per callback. Reactors given the same log
// interleave their lines in the order the callbacks arrive. A ScopedReactor registers a reactor
// with its owner and takes it off again at the end of the scope.
class EditorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kvedInputSetTerminal(0);
    doc = kvDocManagerPtr()->newDocument();
    // A fatal failure here makes GoogleTest skip the test body, so tests may use doc without a
    // null check; TearDown still runs.
    ASSERT_NE(doc, nullptr);
  }
  void TearDown() override {
    kvedInputClearQueue();
    kvedInputClearPending();
    kvDocManagerPtr()->closeAll();
  }
  // Built before SetUp and destroyed after TearDown, so the values are taken before the document
  // opens and put back once all are closed.
  korvtest::SessionVarsKept sessionVars;
  KvHostOutputCapture output;
  // The fixture never deletes it; closeAll in TearDown ends its life.
  KvApDocument* doc = nullptr;
};

// Records notifications as "name(argument)" lines.
struct EventLog {
  std::vector<std::string> lines;
  void add(const std::string& s) { lines.push_back(s); }
  // Compares whole lines, not parts: "Created(A)" is not found when the log holds "Created(A)
  // current=A".
  bool has(const std::string& s) const {
    for (const auto& l : lines)
      if (l == s) return true;
    return false;
  }
};

class RecordingDocReactor : public KvApDocManagerReactor {
 public:
  explicit RecordingDocReactor(EventLog& log) : m_log(log) {}
  std::string nameOf(KvApDocument* d) { return d ? d->docTitle() : "null"; }
  void documentCreateStarted(KvApDocument* d) override { m_log.add("CreateStarted(" + nameOf(d) + ")"); }
  void documentCreated(KvApDocument* d) override {
    // The current document is asked for during the callback, so the line shows whether the switch
    // to the new one has already happened.
    m_log.add("Created(" + nameOf(d) + ") current=" + nameOf(kvDocManagerPtr()->curDocument()));
  }
  void documentToBeDestroyed(KvApDocument* d) override { m_log.add("ToBeDestroyed(" + nameOf(d) + ")"); }
  void documentDestroyed(KvApDocument*) override { m_log.add("Destroyed"); }
  void documentCreateCanceled(KvApDocument* d) override { m_log.add("CreateCanceled(" + nameOf(d) + ")"); }
  void documentBecameCurrent(KvApDocument* d) override { m_log.add("BecameCurrent(" + nameOf(d) + ")"); }
  void documentToBeActivated(KvApDocument* d) override { m_log.add("ToBeActivated(" + nameOf(d) + ")"); }
  void documentToBeDeactivated(KvApDocument* d) override { m_log.add("ToBeDeactivated(" + nameOf(d) + ")"); }
  void documentActivated(KvApDocument* d) override { m_log.add("Activated(" + nameOf(d) + ")"); }
  // Of the three modes only the second is logged, as a number: title A, mode 4 and command LINE
  // give "LockChanged(A,4,LINE)".
  void documentLockModeChanged(KvApDocument* d, KvApDocLockMode, KvApDocLockMode mode,
                               KvApDocLockMode, const char* cmd) override {
    m_log.add("LockChanged(" + nameOf(d) + "," + std::to_string(mode) + "," + cmd + ")");
  }

 private:
  // Held by reference, so the log must outlive the reactor.
  EventLog& m_log;
};

class RecordingEditorReactor : public KvEditorReactor {
 public:
  explicit RecordingEditorReactor(EventLog& log) : m_log(log) {}
  void commandWillStart(const char* c) override { m_log.add(std::string("commandWillStart(") + c + ")"); }
  void commandEnded(const char* c) override { m_log.add(std::string("commandEnded(") + c + ")"); }
  void commandCancelled(const char* c) override { m_log.add(std::string("commandCancelled(") + c + ")"); }
  void commandFailed(const char* c) override { m_log.add(std::string("commandFailed(") + c + ")"); }
  void unknownCommand(const char* c, void*) override { m_log.add(std::string("unknownCommand(") + c + ")"); }
  void sysVarWillChange(const char* v) override { m_log.add(std::string("sysVarWillChange(") + v + ")"); }
  // The flag becomes the last field: OSMODE with ok true gives "sysVarChanged(OSMODE,1)".
  void sysVarChanged(const char* v, bool ok) override {
    m_log.add(std::string("sysVarChanged(") + v + (ok ? ",1)" : ",0)"));
  }
  void lispWillStart(const char* line) override { m_log.add(std::string("lispWillStart(") + line + ")"); }
  void lispEnded() override { m_log.add("lispEnded"); }
  void lispCancelled() override { m_log.add("lispCancelled"); }
  void beginSave(KvDbDatabase*, const char*) override { m_log.add("beginSave"); }
  void saveComplete(KvDbDatabase*, const char*) override { m_log.add("saveComplete"); }
  void abortSave(KvDbDatabase*) override { m_log.add("abortSave"); }
  void databaseToBeDestroyed(KvDbDatabase*) override { m_log.add("databaseToBeDestroyed"); }
  void beginClose(KvDbDatabase*) override { m_log.add("beginClose"); }
  void undoSubcommandBegin(int) override { m_log.add("undoSubcommandBegin"); }
  void undoSubcommandEnd(int) override { m_log.add("undoSubcommandEnd"); }

 private:
  EventLog& m_log;
};

// Adds a reactor for the scope of a test.
template <class R, class Owner>
struct ScopedReactor {
  // Owns neither pointer; declare it after the reactor, so that removal runs while the reactor
  // still exists.
  ScopedReactor(Owner* owner, R* r) : m_owner(owner), m_r(r) { m_owner->addReactor(m_r); }
  ~ScopedReactor() { m_owner->removeReactor(m_r); }
  Owner* m_owner;
  R* m_r;
};
