// Menus and input wake-up: the product keeps its two partial menus loaded in the host and issues
// the menu commands other modules registered again after the host's menu and options commands;
// the configured menu setting is kept across drawings; the host's program directory; a small
// menu state passed between modules; and mvl_clesc, which drains the host's input after Escape
// with a thread that wakes the input loop.
#pragma once

#include <cstdint>

// A registration's check: called with the group and the command; 1 lets the command run.
typedef int (*MvlMenuCheckFn)(const char* group, const char* command);

extern "C" {
// Stores the state (0 to 3) as the state last set and as the state not yet fetched; 1.
int mvl_mnusetstate(int state);
// The whole state word (bits 0-1 the state not yet fetched, bits 2-3 the state last set) into
// out; then the unfetched part is cleared. 1.
int mvl_mnugetstate(int32_t* out);
// Reads the host's input until two whole seconds have passed (a thread wakes the input loop
// then, with two mouse moves to the document window); after an Escape: the message line (when
// message is non-zero), five dot lines, lines empty lines and the text (when not null). 1, or 0
// when the thread cannot be started or the input fails.
int mvl_clesc(int16_t message, int16_t lines, const char* text);
// Registers a menu command for a menu group (check may be null); an equal registration (group,
// command and check) is kept once. 1 registered or kept, 0 when memory runs out.
int mvl_mnuregcmd(const char* group, const char* command, MvlMenuCheckFn check);
// The host program's folder (with its trailing separator), or null when it cannot be found.
const char* mvl_korvdir(void);
}

// The menu setting backup, a copy of "Mvl@Menu@Menu": null keeps nothing and succeeds;
// otherwise the text is kept and written to "Mvl@Menu@Menu" when that key exists. False when
// memory runs out or the key refuses the text.
bool mvl_menu_backup(const char* menu);
// Writes the backup to "Mvl@Menu@Menu" when the key exists, a drawing configuration has
// started and the backup is set (each drawing load).
void mvl_menu_restore();
// Frees the backup (unload).
void mvl_menu_free_backup();
// The product's partial menus loaded again when a product menu group is in use; true when they
// are loaded (or none is in use).
bool mvl_menu_reload_partials();
// Issues every registered menu command whose group is loaded: false when one failed.
bool mvl_menu_run_registrations();
