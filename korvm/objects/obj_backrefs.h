// Drawing-wide clean-up of object back references, and the recognition of the view module's
// symbol references, both for setting up a drawing's objects.
#pragma once

class KvDbEntity;

extern "C" {
// Confirms every back reference of the drawing against the objects that list the entity:
// references no object answers are removed, member lists that named vanished members are
// written back. 1, or 0 when the selection, the list, the objects or the confirmation fail.
int mvl_obj_clear_all_backrefs(void);
}

// True for a block reference carrying the view module's data whose anonymous block holds a
// reference of the block "QXBISYMB". The entity is open.
bool mvl_obj_is_view_symbol(const KvDbEntity* entity);
