// The host's dimensioning commands: DIMLINEAR, DIMALIGNED, DIMANGULAR, DIMRADIUS, DIMDIAMETER,
// the dimensioning mode DIM, and LEADER. A dimension is a DIMENSION entity with its measurement
// and the anonymous "*D" block that shows it (extension lines, dimension line or arc, arrows
// and its text), drawn from the current dimension style's variables; a leader is a LEADER
// entity with its annotation (an MTEXT). Every answer is asked before the drawing changes.
#pragma once

int kvedCmdDimLinear();
int kvedCmdDimAligned();
int kvedCmdDimAngular();
int kvedCmdDimRadius();
int kvedCmdDimDiameter();
// DIM: "Dim:" asks for HORizontal, VERtical, ALIgned, ROTated, ANGular, RADius, DIAmeter,
// LEAder until EXit or Enter; each dimension made stays.
int kvedCmdDim();
int kvedCmdLeader();
