// The host commands that write drawings out of the current one: WBLOCK and the clipboard's
// COPYCLIP, CUTCLIP and PASTECLIP. Each asks all it needs first; a cancel, a block or file that
// is not there, or a drawing that cannot be written leaves the current drawing as it was.
#pragma once

// WBLOCK and -WBLOCK: the file, then "*" (the whole drawing), "=" (the block named as the
// file), a block's name, or the insertion base point (Enter: the origin) and the objects. The
// new drawing is written (with its save notifications) before the write-out ends.
int kvedCmdWblock();
// DXFOUT: a copy of the drawing as DXF, the drawing's own file name and DBMOD kept.
int kvedCmdDxfOut();
// COPYCLIP: objects written to the clipboard, a new temporary drawing file, their base point
// the lower left corner of their extents. CUTCLIP: the same, the objects then erased (OOPS
// brings them back). PASTECLIP: an insertion point; the clipboard's drawing inserted there.
int kvedCmdCopyClip();
int kvedCmdCutClip();
int kvedCmdPasteClip();
