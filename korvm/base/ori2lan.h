// Translation of original files (dialog definitions and other texts in which texts stand as
// numbered keys such as DCL-0012) into one language, from a translation table laid out as a
// language file. Options (values keep their case; the option names are compared ignoring case):
//   "/L=language" ("*": the table's first), "/F=table", "/T=target code page",
//   "/E=c" separator that may end a key in the source (default '~'; removed after a replaced key
//   unless "/I"), "/A" wait for a key after a key not found, "/Q" quiet, "/I" keep the separator,
//   "/W" write "; cp=... lg=..." at the top of the target.
// The protocol of every exchange goes to "ori2lan.pro" in the temporary folder; when that name
// is taken by something that is not the user's own plain file (another user's file, a link, a
// file with further names), to a new file "ori2lan_XXXXXX.pro" beside it, which the last
// message of the run names. The target is written beside itself and renamed when complete: a
// run that fails leaves it as it was.
//
// Result codes: 0 done; -1 done, but a key was not found (see the protocol); 1 source and
// target are the same file; 2 an option has no value; 4 invalid separator; 8 missing options;
// 16 the source cannot be opened; 32 the target cannot be written; 64 no temporary folder;
// 128 the table cannot be opened; 256 no memory; 512 the table names more than 39 languages or
// a language name of more than 29 characters; 1024 an unknown code page (of the table or the
// target); 2048 no code-page line in the table; 4069 the code-page line has too few names.
#pragma once

extern "C" {
// Options 1 and 2 must be given; 3 to 7 may be null.
int mvl_ori2lan(const char* source, const char* target, const char* option1, const char* option2,
                const char* option3, const char* option4, const char* option5, const char* option6,
                const char* option7);
}
