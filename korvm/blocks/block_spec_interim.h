// The resolution of a block specification ("name", "name=file", "file", a leading "*" for one
// uniform scale) as the block insertion needs it.
#pragma once

#include <cstdint>

extern "C" {
// spec (else alt when spec is null) resolved: *uniform 1 for a leading "*" (removed); trailing
// blanks removed; "name=" completed to "name=name". With "=": *name the part before it,
// *fromEquals the part from "=" on, fileBuffer (512 bytes) the file after it. Without: the
// specification is the drawing file (fileBuffer), emptied again when a block of its drawing
// name exists; *name its drawing name. *resolved and *name lose a final ".DWG". The heap texts
// (*resolved, *name, *fromEquals) are the caller's (mvl_free). 1, 0 on failure, -5002 for a
// specification that names no usable file.
int mvl_blk_spec(const char* spec, const char* alt, int16_t* uniform, char** resolved, char** name,
                 int16_t* hasEquals, char** fromEquals, char* fileBuffer);
}
