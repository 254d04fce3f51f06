/*
 * Holds two process-wide stores, the log of dialog records and a first-in, first-out queue of
 * answer lists; each is a function-local static, built on first use.
 */
#include "korvane/ed/dialog_log.h"

#include <deque>

#include "korvane/db/resbuf.h"

namespace {
std::vector<KvDialogRecord>& records() {
  static std::vector<KvDialogRecord> r;
  return r;
}

std::deque<std::vector<KvDialogStep>>& answers() {
  static std::deque<std::vector<KvDialogStep>> q;
  return q;
}
}  // namespace

extern "C" int kvedTextScr(void) {
  // No exception may leave a function with C linkage, so a failed allocation becomes RTERROR.
  try {
    records().push_back({"TEXTSCR", "", {}});
  } catch (...) {
    return RTERROR;
  }
  return RTNORM;
}

// This is the live log, not a copy: a later add can move the records and invalidate references to
// them.
const std::vector<KvDialogRecord>& kvedDialogLog() { return records(); }

void kvedDialogLogAdd(KvDialogRecord record) { records().push_back(std::move(record)); }

void kvedDialogLogClear() { records().clear(); }

void kvedDialogAnswersQueue(std::vector<KvDialogStep> steps) { answers().push_back(std::move(steps)); }

bool kvedDialogAnswersTake(std::vector<KvDialogStep>& steps) {
  steps.clear();
  if (answers().empty()) return false;
  steps = std::move(answers().front());
  answers().pop_front();
  return true;
}

size_t kvedDialogAnswersQueued() { return answers().size(); }

bool kvedDialogAnswersDrop(const std::string& why, std::vector<std::string>& recordSteps) {
  if (answers().empty()) return false;
  // Counted before the pop destroys the list; an empty queued list still counts and gives "dropped
  // 0 steps".
  const size_t n = answers().front().size();
  answers().pop_front();
  recordSteps.push_back("not shown: " + why);
  recordSteps.push_back("dropped " + std::to_string(n) + (n == 1 ? " step" : " steps"));
  return true;
}

void kvedDialogAnswersDrop(const std::string& kind, const std::string& name, const std::string& why) {
  KvDialogRecord record{kind, name, {}};
  record.status = -1;
  // Two arguments select the overload above, which fills the steps before the record is moved.
  if (kvedDialogAnswersDrop(why, record.steps)) records().push_back(std::move(record));
}

void kvedDialogAnswersClear() { answers().clear(); }
