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

extern "C" int kvedAlert(const char* text) {
  try {
    records().push_back({"ALERT", text ? text : "", {}});
  } catch (...) {
    return RTERROR;  // out of memory: the box could not be recorded
  }
  return RTNORM;
}

extern "C" int kvedTextScr(void) {
  try {
    records().push_back({"TEXTSCR", "", {}});
  } catch (...) {
    return RTERROR;
  }
  return RTNORM;
}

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

void kvedDialogAnswersClear() { answers().clear(); }
