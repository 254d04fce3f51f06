// The status-line text service: several components show short texts in the host's status line
// (the system variable MODEMACRO) at once, each in a section of its own. A client asks for a
// section id once, sets or clears its text whenever it likes and removes the section when done;
// the service splices the section's text after (or before) what MODEMACRO holds and takes its
// old text out again on the next change. Each drawing keeps its own sections; when a drawing
// stops being the active one, its texts are taken out of the status line (their owners set them
// again when they need them).
//
//   int32_t id;
//   KvNvModemacroText* svc = mvl_modemacro_get();
//   if (svc && svc->addText(id, 5) == 0) svc->setText(id, " OSNAP ");
//   ...
//   svc->removeText(id);
//
// Answers of the operations: 0 done; 1 no current drawing, or MODEMACRO cannot be read or set;
// 2 no section with that id; 3 refused, the section's old text was missing from MODEMACRO as
// often as its miss limit allows.
#pragma once

#include <cstdint>

#include "korvane/rx/kvrx.h"

// The service's name in the host's service dictionary.
#define KVNV_MODEMACRO_SERVICE_NAME "KVNVMODEMACROTEXTSVC"

class KvNvModemacroText : public KvRxService {
 public:
  // The interface class, while the module's classes are registered (null otherwise).
  static KvRxClass* desc();
  KvRxClass* isA() const override;

  // A new section after the present text; the id is written to id (and used up) also when the
  // section cannot be added.
  virtual int addText(int32_t& id, int16_t missLimit) = 0;
  // Takes the section's text out of MODEMACRO and, when that succeeds, removes the section.
  virtual int removeText(int32_t id) = 0;
  // Replaces the section's text; null or only blanks and tabs clears it.
  virtual int setText(int32_t id, const char* text) = 0;
};

class KvNvModemacroTextImp : public KvNvModemacroText {
 public:
  static KvRxClass* desc();
  KvRxClass* isA() const override;

  int addText(int32_t& id, int16_t missLimit) override { return addTextAt(id, 1, missLimit); }
  int removeText(int32_t id) override;
  int setText(int32_t id, const char* text) override;
  // As addText, at a position: 0 before the present text, 1 after it.
  int addTextAt(int32_t& id, int32_t position, int16_t missLimit);
  // Prints every section of the current drawing, or the one of an id, on the command line.
  void dump();
  void dump(int32_t id);
};

extern "C" {
// The service object, made on the first call (null only without memory).
KvNvModemacroTextImp* mvl_modemacro_get(void);
}
