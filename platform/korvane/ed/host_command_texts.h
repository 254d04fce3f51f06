// The host's commands that write texts: TEXT (lines until an empty one, at a start point or a
// justification's point), MTEXT (a box by two corners, then the text) and ATTDEF (modes, tag,
// prompt, default, then the place as TEXT's). Heights come from the text style when it fixes
// one, else they are asked with TEXTSIZE as default. RTNORM, RTCAN.
#pragma once

int kvedCmdText();
int kvedCmdMtext();
int kvedCmdAttdef();
