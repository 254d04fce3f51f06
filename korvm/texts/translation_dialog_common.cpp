// The set-up every translation dialog shares.
#include "korvm/texts/translation_dialog_common.h"

#include "korvane/db/resbuf.h"
#include "korvane/ed/kved_modules.h"
#include "korvm/app/help.h"
#include "korvm/texts/message_tables.h"
#include "zor/zor_service.h"

void mvl_tra_dialog_construct(CKvUiDialog& dialog, const char* name) {
  dialog.SetDialogName(name);
  char file[kMvlHelpNameSize] = "";
  dialog.SetHelpFile(mvl_helpfile(file, sizeof file, "mvl", 4, 0));
}

void mvl_tra_dialog_init(CKvUiDialog& dialog, std::initializer_list<std::pair<int, KvUiAnchor>> anchors) {
  ZO_Util::setWindowIcon(&dialog, true, false);
  for (const auto& [id, anchor] : anchors) dialog.setAnchor(id, anchor);
  // The order of the rows matters, because some controls stand in the table twice. 3096 comes
  // first with 73991 and again with 73993, and it is the later row that holds; sorting the table
  // or merging its two halves the other way round would change the help of 3096, 3097, 3098, 1 and
  // 2.
  dialog.setContextHelpIds({{3089, 73987}, {3090, 73988}, {3093, 73989}, {3094, 73990}, {3096, 73991},
                            {3097, 73992}, {3098, 73984}, {3099, 73985}, {3100, 73986}, {1, 74237},
                            {2, 74238}, {9, 74239}, {3096, 73993}, {3097, 74000}, {3098, 74010},
                            {6, 74011}, {5, 74012}, {4, 74013}, {1, 74014}, {2, 74015}});
}

bool mvl_tra_ask_dictionary(const char* dialogName, int flags, std::string& path) {
  constexpr int32_t kMsgChoose = 49;
  resbuf* answer = nullptr;
  const int r = kvedGetFileNavDialog(mvl_tra_message(kMsgChoose), ".", "mld", dialogName, flags, &answer);
  KvRbChain chain(answer);
  // The path is written only on success, so a cancelled dialog or an answer that is not a string
  // leaves the caller's value alone.
  if (r != RTNORM || !chain || chain->restype != RTSTR || !chain->resval.str) return false;
  path = chain->resval.str;
  return true;
}
