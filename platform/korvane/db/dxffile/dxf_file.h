// Drawing files: the host's reader and writer of ASCII DXF.
//
// Reading
//   std::string error;
//   std::unique_ptr<KvDbDatabase> db = kvdxfReadFile("part.dxf", error);
//   if (!db) report(error);            // "line 12: invalid real number 'x' for group code 10"
// The drawing is read into a new database that is handed over only when the whole file was
// read; a malformed file answers null and an error naming the line, never a partial drawing.
// Files and streams are read a piece at a time as the reader goes: their text is never whole
// in memory.
// What the reader mended on the way is told in warnings: a handle the file gives two objects
// (the second gets a new one, as an audit gives it) and texts that were not in the encoding
// the file declares (read as Windows-1252; one warning a drawing). Objects the file gives no
// handle get theirs after every handle of the file is known (above them and $HANDSEED).
// Every section is read: HEADER (variables kept as name -> groups; $HANDSEED kept), CLASSES,
// TABLES, BLOCKS, ENTITIES, OBJECTS; THUMBNAILIMAGE and sections the host does not model are
// kept as they are and written back. Kinds the host does not model are kept as their groups.
// Texts are UTF-8 inside; files before AC1021 are converted from their $DWGCODEPAGE (an
// unknown code page as Windows-1252) and their \U+XXXX escapes decoded; bytes that are not
// UTF-8 in later files are read as Windows-1252. Objects of module classes come back through their own
// filing: their binary (DWG-filer) stream is carried in the file after the marker group
// 100 "KorvObjectStream" as 310 chunks, so that objects whose DXF output is empty survive a
// save; when their class is not registered (or refuses the data) they load as proxies that
// keep their groups and stream and write them back unchanged.
// Angles: the database keeps them in radians; the angle groups files keep in degrees (an arc's
// angles, texts' and references' rotations, ...: each kind's file spelling lists them) are
// converted as they are read and written, so that a value read is written back as it stood.
// Header variables, extended data, hatches' boundary and pattern groups (kept and drawn as the
// file gives them) and kinds the host keeps as proxies are not converted.
//
// Writing
//   if (!kvdxfWriteFile(db.get(), "out.dxf", error)) report(error);
// writes an AC1015 file (handles, subclass markers, owners, the BLOCK_RECORD table, OBJECTS
// with the root dictionary, CLASSES for module classes) that other programs read; texts are
// written in the declared code page ANSI_1252, other characters as \U+XXXX, line feeds inside
// texts as ^J. Objects are written in handle order. The file is replaced atomically (a temporary file
// beside it, renamed over it): on any failure the previous file stays as it was. The text goes
// to the file as it is made, a piece at a time; when an object cannot be saved, that is the
// error told (as when the text is written whole), before any failure of the file. Erased
// objects are not written. Binary DXF and DWG are not read or written.
#pragma once

#include <istream>
#include <memory>
#include <string>
#include <vector>

class KvDbDatabase;

// Reads a file, a stream or the file's text. Null with a message on failure; warnings (when
// given) receive what was mended, "line N: ..." where a line applies.
std::unique_ptr<KvDbDatabase> kvdxfReadFile(const std::string& path, std::string& error,
                                            std::vector<std::string>* warnings = nullptr);
std::unique_ptr<KvDbDatabase> kvdxfReadStream(std::istream& in, std::string& error,
                                              std::vector<std::string>* warnings = nullptr);
std::unique_ptr<KvDbDatabase> kvdxfReadText(std::string text, std::string& error,
                                            std::vector<std::string>* warnings = nullptr);
// Says what the reader mended in a file where errors go ("korv: PATH: warning: ..."), so that
// scripted output stays the drawing's.
void kvdxfSayWarnings(const std::string& path, const std::vector<std::string>& warnings);

// Writes the database to a file (atomically) or to a text. False with a message on failure.
bool kvdxfWriteFile(KvDbDatabase* db, const std::string& path, std::string& error);
bool kvdxfWriteText(KvDbDatabase* db, std::string& text, std::string& error);
// Writes the database for an older drawing-format version (KvDb::DwgVersion below the host's
// own; the file is the same ASCII DXF): the drawing is read back into a copy, every object of
// the copy hears the version through decomposeForSave (a replacement it hands is written in its
// place under its handle, an object that erases itself is left out), and the copy is written.
// The database itself is not changed. The host's own version writes as kvdxfWriteFile.
bool kvdxfWriteFileForVersion(KvDbDatabase* db, const std::string& path, int dwgVersion, std::string& error);

// The version written in $ACADVER.
extern const char* const kKvDxfWriteVersion;
