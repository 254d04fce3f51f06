// The host's reference editing in place within one drawing: REFEDIT checks the entities of a
// block reference's block out into the current space, REFCLOSE checks them back in or drops
// them. The long-transaction manager (kved_transactions.h) carries the work and tells its
// reactors.
#pragma once

// REFEDIT and -REFEDIT: the reference (a preselected one, or a nested pick whose outermost
// container is taken), then "All" or "Nested" (nested picks of the block's entities, Enter to
// end). One edit at a time per drawing; references to drawings attached from files are not
// edited here.
int kvedCmdRefEdit();
// REFCLOSE: "Save" (the default) checks the work set back into the block, "Discard" drops it.
int kvedCmdRefClose();
