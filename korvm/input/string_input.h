// String input with a default text, over the host's string input.
#pragma once

extern "C" {
// Asks for a string: the prompt, the default (when given) shown in angle brackets. answer holds
// at least 512 bytes. 5005 with the text typed; 5000 on Enter (the default, or an empty text, in
// answer); -5002 when cancelled; -5001 for an answer too long for the buffer; 0 when the input
// cannot be asked. keyword, unused, fieldFlag and keywordFlag are the toolkit's and not used
// here: this input offers no keywords.
int mvl_getstring(char* answer, const char* prompt, char** keyword, const char* defaultText, int unused,
                  int fieldFlag, int keywordFlag);
}
