// Text functions shared by the whole module and the add-on's other modules: trimming, replacing,
// centring, splitting into words, dates, bounded appending. Texts handed out through an output
// argument are heap texts (mvl_strdup) that belong to the caller, who releases them with
// mvl_free (mavren/mvl_heap.h). Searching goes through the framework's mvl_strstr and
// mvl_strchr, except for replacing, which searches the counted text byte by byte (as the
// framework's search does) in one pass; everything else works byte by byte. No function prints
// anything.
#pragma once

#include <cstdint>

#include "korvane/db/resbuf.h"
#include "mavren/mvl_heap.h"

// A text split into words (mvl_strlst): the caller fills in text and separator.
struct MvlStrArray {
  char** items;      // heap array of heap words, ended by a null entry
  int16_t count;     // number of words
  const char* text;  // the text to split (not owned)
  char separator;
};

extern "C" {

// The length of the text; 0 for null.
int mvl_strlen(const char* text);
// Removes leading and trailing blanks (spaces only) in place; null is left alone.
void mvl_strtrim(char* text);
// A heap copy of the text with every occurrence of search replaced (an empty search appends the
// replacement once); the search goes on behind each inserted replacement, so a replacement that
// holds the search text is not replaced again. 1, or 0 (out untouched) for a null text or when
// memory runs out.
short mvl_strredu(const char* text, const char* search, const char* replacement, char** out);
// The date "DD.MM.YYYY" (exactly 10 characters) and an optional time "HH:MM" as the number
// text YYYYMMDD.HHMM in out, which holds 14 bytes (13 characters and the terminator). A blank as
// the time's first character is replaced by 0 in the caller's text. 1; 0 when the date is not
// 10 characters long or its number does not have the 13 characters of a date.
short mvl_dachg(const char* date, char* time, char* out);
// The text centred in the width (blanks in front) or cut to it, as a heap text; an empty text or
// a width of 0 or less gives an empty text. 1, or 0 for a null text or when memory runs out.
short mvl_strzent(const char* text, short width, char** out);
// The n-th word (from 1) of the text split at every separator, as a heap text (an empty word as
// an empty text). A text with fewer words, or a null text, leaves out untouched. 1, or 0 when
// memory runs out.
short mvl_getword(const char* text, char separator, short n, char** out);
// Fills items and count of the array with the non-empty words of its text. 1; 0 when memory
// runs out (then nothing is kept: items null, count 0).
short mvl_strlst(MvlStrArray* array);
// A chain of string elements with copies of the words (count 0 or less: null). 1; 0 with a null
// chain when memory runs out.
short mvl_sarray2rb(const MvlStrArray* array, resbuf** chain);
// Releases the words: with count 0 every word up to the null entry and the array itself (items
// becomes null); with a positive count every word below the count (each entry becomes null),
// and the array is kept.
void mvl_free_stringarray(MvlStrArray* array);
// The format (or the default format when format is null or empty) with the date letters
// replaced: YYYY, YY, MM (month), DD, HH, II (minutes), in that order, from the date text
// YYYYMMDD.HHMM (at most 13 characters; 12 get a 0 appended; null: the host's CDATE). A heap
// text in out; 1, or 0 when CDATE cannot be read, there is no format or memory runs out.
short mvl_datex(const char* format, const char* defaultFormat, const char* date, char** out);
// Replaces the text in the buffer (of size bytes) by its evaluation through the framework's
// mvl_evalstr (a message reference becomes its message), cut to the buffer. The evaluator's
// answer.
int mvl_msg2str(char* buffer, int size);
// Appends as much of the text as fits into the buffer of size bytes (terminated). 1.
int mvl_trcat(char* buffer, const char* text, int size);
// 1 when a number drawn with rand() modulo n + 1 equals n, else 0; 0 for n below 0.
short mvl_rand(short n);

}  // extern "C"
