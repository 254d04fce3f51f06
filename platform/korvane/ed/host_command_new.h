// The host commands that make new drawings and open drawings (what the host's command table uses of them).
#pragma once

// NEW: asks for a template file ("." or Enter: none) and makes a new drawing from it, or from
// scratch (kvedNewDrawing). RTNORM, RTCAN, RTERROR (a template that cannot be found or read).
int kvedCmdNew();
// ADVSETUPWIZ and QKSETUPWIZ: the set-up wizards make a new drawing from scratch, noted as made
// by the wizard ("Wizard"). RTNORM, or RTERROR when no drawing can be made.
int kvedCmdSetupWizard();
// OPEN: asks for the drawing (the file dialog, which may answer read-only, or the command line)
// and opens it in a new document. RTNORM, RTCAN, RTERROR (the drawing cannot be read).
int kvedCmdOpen();
