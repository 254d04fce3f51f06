// Saves for older releases of the product or for the plain host, and the drawing's
// modification state.
//
// KvMe keeps, per document, the downgrade version of the next save: 0 none, 2 for the product's
// release 6 (KNSAVEASKORVM6), 3 for the plain host (KNSAVEASKORV), 4 for the product's 2004
// release (KNSAVEASKORVM2004). The save-as reactor (KnvSaveasReactor, made at start-up) warns
// before saves in the two oldest formats (save-format codes 4 and 8, message 450 of
// "mvlprese") and marks the object model's editor reactor for them, and before a downgrade save
// in format 12 turns the drawing's finite-element mesh inserts into plain entities. The
// file-dialog callback "KorvmAppl" takes over the host's Save As file dialog to offer the
// product's file types and set the downgrade version from the type chosen.
#pragma once

#include <cstdint>

#include "korvane/db/resbuf.h"

class KvDbDatabase;

// The save-as reactor: made and added to the host editor at start-up, removed at unload.
void* mvl_saveas_reactor_create();
void mvl_saveas_reactor_destroy(void* reactor);

// The file-dialog callback: registered at start-up (as the primary callback, unless the sibling
// 3D product's extended edition runs) and removed at unload.
void mvl_saveas_register_file_dialog();
void mvl_saveas_unregister_file_dialog();

// Turns the finite-element mesh inserts of the drawing (block references carrying extended
// data of "MVFFEM" whose data is a handle and "MVFFEM_MESH") into copies of their blocks'
// entities in the current space, transformed as the reference places them and carrying the
// reference's handle; the references go. The block definitions stay as they are. A reference
// whose copies cannot all be made keeps its place and what was made for it is taken away; the
// conversion ends there.
void mvl_saveas_convert_meshes(KvDbDatabase* db);

// The file-dialog callback itself (the twelve values of the host's file selection).
int mvl_saveas_file_dialog(char** chosen, void* owner, const char* title, int flags, const char* folder,
                           const char* name, int* readOnly, const char* extensions, int* typeIndex,
                           void* reserved1, const char* descriptions, void* reserved2);

extern "C" {
// Reads UNDOCTL into the result buffer; the host's status.
int mvl_getvar_undoctl(resbuf* value);
}
