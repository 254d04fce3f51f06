// Texts of the host's reference-edit resources.
#include "korvm/base/refedit_strings.h"

#include "korvane/ed/refedit_resources.h"

void mvl_refedit_loadstr(MvString& text, int id) {
  // Cleared first, so that a module that cannot be loaded or a missing string leaves the text
  // empty.
  text.empty();
  for (int attempt = 0; attempt < 2 && !kvedRefEditModuleLoaded(); ++attempt) kvedLoadRefEditModule();
  if (!kvedRefEditModuleLoaded()) return;
  if (const char* s = kvedRefEditString(id)) text = s;
}
