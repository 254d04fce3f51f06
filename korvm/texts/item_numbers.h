// The data of item numbers made by older releases: balloons with a leader polyline, a text or
// block reference and optional docking to neighbouring item numbers. Their data lies as
// extended data on the leader (application "MAVREN_MVLHINW_13"): a flat run of pairs, a group
// 1000 with the key and one element with the value, whose kind (point, real, short, text,
// handle) matters, not its group code. The text or block reference may hold only the pair
// "LEADERHANDLE" and the leader's handle; the docking links are the applications
// "MAVREN_MVLDOCKSUCC_13" and "MAVREN_MVLDOCKPRE_13" on the block reference (or the text), whose
// first element is the neighbour's handle.
#pragma once

#include <cstdint>

#include "korvane/db/resbuf.h"

// One item number read back. Points are in the current UCS, after the caller's matrix; the
// stored coordinate system (ucsorg, ucsxdir, ucsydir) stays as stored. Texts and the point list
// belong to the caller (mvl_zi_data_free).
struct mvl_zi_data {
  int32_t size;
  int16_t type;            // "TYPE"
  resbuf* points;          // "PVERTEX", one RT3DPOINT each, in stored order
  double psta[3];          // "PSTA"
  const char* appl;        // the application's base name, "MVLHINW" (suffix "13")
  int16_t isdimleader;     // "ISDIMLEADER"
  int16_t headtype;        // "HEADTYPE", 999
  int16_t endtype;         // "ENDTYPE", 999: 3 one balloon, 5 two, 11 one or two
  char* endlayer;          // "ENDLAYER"
  double zicir;            // "MVLZICIR", -999
  double txthoe;           // "TXTHOE", -1: none
  char* textlayer;         // "TEXTLAYER"
  int16_t textverhor;      // "TEXTVERHOR"
  int16_t obj_usepsta;     // "OBJ_USEPSTA"
  int16_t obj_usepend;     // "OBJ_USEPEND"
  int16_t dockdirec;       // "DOCKDIREC"
  kds_name docksucc;       // the docked successor
  kds_name dockpre;        // the docked predecessor
  kds_name leader;         // the leader whose data is read
  kds_name text;           // "TEXTHANDLE" (an attribute's block reference)
  kds_name insert;         // "INSERTHANDLE"
  double dockpoint[3];     // "DOCKPOINT"
  int16_t has_dockpoint;
  double balloon1[3];      // "BALLONFIRSTCTR"
  double balloon2[3];      // "BALLONSECONDCTR"
  double balloon_radvec[3];  // "BALLOONRADVEC"
  double ucsorg[3];        // "UCSORG"
  double ucsxdir[3];       // "UCSXDIR"
  double ucsydir[3];       // "UCSYDIR"
  kds_name text2;          // "TEXT2HANDLE"; cleared when that entity is gone
};

extern "C" {

// The template: size set, appl "MVLHINW", headtype and endtype 999, zicir -999, txthoe -1,
// zero elsewhere.
const mvl_zi_data* mvl_zi_data_template(void);
// Releases the record's texts and point list (the record itself stays).
void mvl_zi_data_free(mvl_zi_data* record);
// Reads the item number of the entity (its leader, or its text or block reference through
// "LEADERHANDLE") into the record; matrix (null: identity) moves the points before they are
// taken into the UCS; with readUcs the stored coordinate system is made current first. 1 when
// keys were read, 0 when a step failed after the first key (the record partly filled), -1 when
// no key was read.
int mvl_zi_read_xdata(mvl_zi_data* record, const kds_name entity, const double matrix[4][4], int16_t readUcs);
// The walk over one application's values (pairs as above) into the record; the number of keys
// taken into *keys. 1, or 0 when a value cannot be transformed or copied or a text or block
// handle names no entity.
int mvl_zi_read_values(mvl_zi_data* record, const resbuf* values, const double matrix[4][4], int* keys);
// The nearest point of an entity at the point (UCS) with the aperture set to 3 and restored, after
// the layer module's request for the item numbers' layer: the snapped point replaces the point and
// *found is 1, or *found is 0 when nothing lies near. 1 when the aperture was set and restored and
// the layer request succeeded, else 0.
int mvl_zi_entity_bei_startpunkt(double point[3], int* found);

}  // extern "C"
