// What the hatching unit's files share among themselves: its messages, the pattern-type letter
// of a TYPE text, and the script functions of the pattern update, adaptation and names, the
// contour search and the topology.
#pragma once

// Prints the unit's message of the number (35 after the hatch command started, 60 when a
// changed hatch cannot be evaluated); the text comes from the catalogue alone.
void mvlHatchPrintMessage(int number);

// The pattern-type letter of a TYPE text: one holding "C" gives 'C', else "P" 'P', else "U"
// 'U' (either case); 0 for anything else.
char mvlHatchTypeLetter(const char* text);

int mvlhtcupd();
int mvlhtcadapt();
int mvlhtcpat();
// The contour search and the topology of a selection (contour_entries.cpp).
int mvlkontur();
int mvltopo();
