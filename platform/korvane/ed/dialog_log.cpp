#include "korvane/ed/dialog_log.h"

#include "korvane/db/resbuf.h"

namespace {
std::vector<KvDialogRecord>& records() {
  static std::vector<KvDialogRecord> r;
  return r;
}
}  // namespace

extern "C" int kvedAlert(const char* text) {
  try {
    records().push_back({"ALERT", text ? text : ""});
  } catch (...) {
    return RTERROR;  // out of memory: the box could not be recorded
  }
  return RTNORM;
}

const std::vector<KvDialogRecord>& kvedDialogLog() { return records(); }

void kvedDialogLogClear() { records().clear(); }
