// The host commands SELECT and RENAME (what the host's command table uses of them).
#pragma once

// SELECT: objects are selected as at any "Select objects:" prompt until Enter; what was
// selected becomes the previous selection set. RTNORM (also when nothing was selected), RTCAN.
int kvedCmdSelect();
// RENAME, of blocks (its one kind here): the old name, then the new one. The block and every
// reference of it take the new name. A block that does not exist, a new name that is invalid or
// taken, or a block the host names itself (layouts, anonymous blocks, external references)
// answers RTERROR and changes nothing; RTCAN.
int kvedCmdRename();
