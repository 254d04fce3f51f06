// What the host's dialogs showed, oldest first. Nothing is drawn on a screen: each dialog the
// host shows leaves one record here, where a test or a script (korv_dialog_log) reads it.
//
// Recorded so far: the alert box (kind "ALERT"), the host's plain message box with its text and
// an OK button. It needs no answer, so it takes none from the answer queues.
#pragma once

#include <string>
#include <vector>

struct KvDialogRecord {
  std::string kind;  // "ALERT"
  std::string text;  // what the dialog showed
};

extern "C" {
// Shows the alert box with the text (null shows an empty box). RTNORM.
int kvedAlert(const char* text);
}

// The records so far, oldest first.
const std::vector<KvDialogRecord>& kvedDialogLog();
// Forgets every record.
void kvedDialogLogClear();
