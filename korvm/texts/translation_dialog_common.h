// What the translation's dialogs share: their name and help file when they are built, and, when
// they start, the window icon, the resize anchors and the context-help ids of one table for all
// of them (a control listed twice keeps its later id).
#pragma once

#include <initializer_list>
#include <string>
#include <utility>

#include "korvane/ui/kvui_dialog.h"

void mvl_tra_dialog_construct(CKvUiDialog& dialog, const char* name);
void mvl_tra_dialog_init(CKvUiDialog& dialog, std::initializer_list<std::pair<int, KvUiAnchor>> anchors);
// Asks for a dictionary file (".mld") in the host's file navigation dialog, titled with the
// translation's "choose a dictionary" message: true with the path chosen.
bool mvl_tra_ask_dictionary(const char* dialogName, int flags, std::string& path);
