// Help: help-file names from the product's help keys, and opening the host's help at a topic.
#pragma once

#include <cstddef>

extern "C" {
// Writes the help-file name of a key into dst (size bytes with the terminator) and returns dst.
// key null is "none"; kind 0 unspecified, 1 (also 4) a ".hlp" file, 2 (also 3 and 5) a ".chm"
// file; a key may be a file name with either ending. find asks for the host's search: the full
// path then replaces the name when the file is found. A name that does not fit is refused: dst
// is left empty.
char* mvl_helpfile(char* dst, size_t size, const char* key, int kind, int find);
// The room for a help-file name that the module's callers of mvl_helpfile give.
constexpr size_t kMvlHelpNameSize = 32;
// Opens the help file of key at topic with the host's help; 1. With the framework's
// help-debugging bit (program information 0x100) a "HELP DEBUG" box shows file and topic first,
// and its Cancel opens nothing.
int mvl_help_formod(const char* topic, const char* key);
// mvl_help_formod with the key "kn" when key is null.
int mvl_help(const char* topic, const char* key);
}
