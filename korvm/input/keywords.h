// Keyword lists of the typed inputs, the shared keyword buffer, yes/no questions and the two
// texts of an OSMODE value (readable mode names, the host's keyword list).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "korvm/input/input_state.h"

// Size of the keyword buffer (511 characters and the terminator).
constexpr int kMvlKeywordBufferSize = 512;

// Parses a keyword string into list: pairs separated by "/", one pair, or blank-separated words
// where each local keyword is followed by its global one ("_..."). 1 done; 0 on an error (its
// message printed, the whole list emptied).
int mvl_kw_parse(const char* text, std::vector<KwEntry>& list);
// Copies text into the keyword buffer (cut to 511 bytes, never inside a UTF-8 character).
void mvl_set_mvl_keyword(const char* text);
// Copies text into out of size bytes, cut like the keyword buffer's text.
void mvl_copy_cut(char* out, const char* text, size_t size);

extern "C" {
// The options word and keywords of the next typed input of the active document: 1, or 0 on a
// keyword error or without a document.
int mvl_initget(int options, const char* keywords);
// More keywords for the next input; the options word stays.
int mvl_addKeyword(const char* keywords);
// The keyword pair or the free text of the last typed input.
const char* mvl_get_mvl_keyword(void);
// The readable names of the modes of osmode (and the extra modes: 1 arc radial, 2 arc tangent,
// 4 symmetry), joined by ","; or "osmode[,extras]" when the configuration asks for numbers.
// out holds 17 names of 9 bytes and their separators (170 bytes). 1, 0 on a bad value or an
// unreadable catalogue.
int16_t mvl_ofstr(int osmode, char* out, int extras);
// The host's keyword list of the modes of osmode ("_PAR,_MID,_END"; out of at least 70 bytes).
int mvl_osnapstring(int osmode, char* out);
// 1 yes, -1 no, -5002 cancelled, 0 anything else.
int mvl_yesno(const char* prompt, int defaultYes);
}
