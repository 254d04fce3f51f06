// Simple message boxes of the product: the warning, error, information and yes/no boxes, and the
// easy dialog of any buttons (the system's message box for the standard sets, else a generated
// DCL dialog). Every text may be a message reference
// ("#n" or "#n:catalogue", catalogue "mvlezdcl" by default) resolved through the message
// catalogues; a long message is wrapped into lines of about 55 characters.
#pragma once

#include <cstdarg>
#include <string>
#include <vector>

#include "korvane/ui/kds_dialogs.h"

extern "C" {
// The native box with the warning icon and the formatted message; caption null: "#100".
void mvl_vdclwarning(const char* caption, const char* format, va_list args);
void mvl_dclwarning(const char* caption, const char* format, ...);
// The same with the error icon (caption "#101") and the information icon ("#102").
void mvl_vdclerror(const char* caption, const char* format, va_list args);
void mvl_dclerror(const char* caption, const char* format, ...);
void mvl_vdclinfo(const char* caption, const char* format, va_list args);
void mvl_dclinfo(const char* caption, const char* format, ...);
// A Yes/No box (caption "#103"), Yes the default button when defaultYes is 1: 1 when Yes was
// pressed, else 0.
int mvl_vdclyesno(const char* caption, int defaultYes, const char* format, va_list args);
int mvl_dclyesno(const char* caption, int defaultYes, const char* format, ...);
// A box of `count` buttons (the first `count` variable arguments, texts), then the arguments of
// format. defaults: bits 0-3 the default button (1..count, else 1), bits 4-7 the cancel button
// (0 none). A last text "?key:topic" is the help request. Answers the button pressed (DCL
// dialog), or 1 (OK, Yes), 0 (Cancel), 2 (No) from the system's box; -1 when nothing could be
// shown. The icon key: "question", "exclaim", "info", "bomb", "quillo" (or none).
int mvl_vdcleasydialog(const char* title, const char* icon, const char* format, int count, int defaults, va_list args);
int mvl_dcleasydialog(const char* title, const char* icon, const char* format, int count, int defaults, ...);
// The item of the comma list that the list tile's value (an index from 0) selects, into out
// (size bytes, cut to fit). 1, or 0 when the tile has no index or the list no such item.
int mvl_dclget_commalist_item(kds_hdlg dialog, const char* key, const char* commaList, char* out, int size);
}

// The text of a message reference, or the text itself when it is none or names no message.
std::string mvl_dcl_resolve(const char* text);
// Breaks a message of more than 55 characters without line breaks into lines: with n = length /
// (length / 55 + 1), the first blank among the n characters from each multiple of n becomes a
// line break.
std::string mvl_dcl_wrap(std::string text);
// The mnemonics the easy dialog gives buttons of these texts, one character each ('-': none).
std::string mvl_dcl_mnemonics(const std::vector<std::string>& texts);
