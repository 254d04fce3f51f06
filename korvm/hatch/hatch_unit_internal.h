// What the hatching unit's files share among themselves: its messages and the pattern-type
// letter of a TYPE text.
#pragma once

// Prints the unit's message of the number (35 after the hatch command started, 60 when a
// changed hatch cannot be evaluated); the text comes from the catalogue alone.
void mvlHatchPrintMessage(int number);

// The pattern-type letter of a TYPE text: one holding "C" gives 'C', else "P" 'P', else "U"
// 'U' (either case); 0 for anything else.
char mvlHatchTypeLetter(const char* text);

