// Functions around text entities: the box around a TEXT, ATTRIB or MTEXT entity (with an
// optional margin), the length of a text, fitting a text into a length by narrowing it, the
// split of "text{number}", and reals as texts with the host's unit formatting but fixed zero
// suppression.
#pragma once

#include <cstddef>
#include <cstdint>

#include "korvane/db/resbuf.h"

// Request of mvl_textbox.
struct MvlTextBoxReq {
  resbuf* elist;        // entity list of a TEXT, ATTRIB, ATTDEF or MTEXT entity
  double (*corners)[3]; // room for four points: lower left, lower right, upper right, upper left
  int16_t margin;       // 0 none, 1 a sixth of the smaller extent (MTEXT: a third), 2 by the height
  int16_t mtext;        // carried for the callers; not read here
};

// Request of mvl_texlen.
struct MvlTextLenReq {
  resbuf* elist;
  double length;  // the result
};

extern "C" {

// The four corners of the text's box in the world system, counter-clockwise in the text's
// direction from the lower left. 1, else the host's failure status.
int mvl_textbox(MvlTextBoxReq* request);
// mvl_textbox of an MTEXT list (one carried out of a block, whose size groups are stale) as
// the host measures it: the list, without its entity name, handle, owner and list brackets, is
// made into a temporary entity of the drawing whose own list gives the box; the entity is
// erased again. 1, else RTERROR (the list cannot be made into an entity).
int mvl_textbox_measured(MvlTextBoxReq* request);
// The length of the text along its direction: 1 with the length (0 for an empty text), 0 when
// the host cannot measure it.
int mvl_texlen(MvlTextLenReq* request);
// Fits a text into maxFactor text heights by narrowing it: the cell receives a new list (the old
// one is released). widthFactor > 0 is written as the width factor first; otherwise the list's
// own is taken. A fit text (72 = 5) becomes left-aligned at its first point. 1; 0 with the cell
// unchanged when the list has no group 72 or cannot be measured or copied.
int mvl_txcorr(resbuf** listCell, double maxFactor, double widthFactor);
// Splits "text{number}": the characters before the first "{" into textOut (a buffer of
// textSize bytes; a longer text is cut at a character boundary), the number between the braces
// into numberOut (0 without braces or digits). 1.
int mvl_txmax(const char* text, char* textOut, size_t textSize, double* numberOut);
// The value as a text with the host's unit formatting (unit mode and precision -1: the
// drawing's) while DIMZIN is 0 (mvl_rtos: all zeros kept) or 8 (mvl_rtos2: trailing zeros
// dropped); DIMZIN is back as it was afterwards. out holds 64 bytes. RTNORM, or -1.
int mvl_rtos(double value, int unitMode, int precision, char* out);
int mvl_rtos2(double value, int unitMode, int precision, char* out);

}  // extern "C"
