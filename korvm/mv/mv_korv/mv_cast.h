// The bridge module's conversions between the host's objects and the framework's neutral
// model. mvCast converts values (points, vectors, planes, matrices, colours) one to one; MvCast
// holds the conversions that can fail, as static functions answering a status (0 success, 1
// failure, 3 invalid argument).
#pragma once

#include "korvane/db/kvcm_color.h"
#include "korvane/db/resbuf.h"
#include "korvane/ge/kvge.h"
#include "korvane/ge/kvge_plane.h"
#include "mavren/mv_color.h"
#include "mavren/mv_containers.h"
#include "mavren/mv_db_entity.h"
#include "mavren/mv_matrix.h"
#include "mavren/mv_variant.h"

KvGePoint3d mvCast(const MvPoint& p);
MvPoint mvCast(const KvGePoint3d& p);
MvPoint mvCast(const KvGePoint2d& p);  // z 0
KvGeVector3d mvCast(const MvVector& v);
MvVector mvCast(const KvGeVector3d& v);
MvVector mvCast(const KvGeVector2d& v);  // z 0
KvGePlane mvCast(const MvPlane& p);
MvPlane mvCast(const KvGePlane& p);
KvGeMatrix3d mvCast(const MvMatrix& m);
MvMatrix mvCast(const KvGeMatrix3d& m);
// The plane matrix in space: its translation in the last column, z left alone.
MvMatrix mvCast(const KvGeMatrix2d& m);
// By layer (103) goes as by layer, a true colour (102) as that true colour, any other type as
// that colour index (0 by block).
KvCmColor mvCast(const MvColor& c);
// By layer and none come as by layer (103), by block as 0, a true colour as it is, an index
// colour as that index; the display methods (196 to 199) as the default colour 7.
MvColor mvCast(const KvCmColor& c);

class MvCast {
 public:
  // The matrix from world coordinates to the coordinates of the plane of that normal at that
  // elevation (the host's arbitrary-axis rule): a world point p goes to R (p - elevation n).
  // 3 for a zero-length normal, 1 for another failure (a value that is not finite); the matrix
  // is left alone unless the answer is 0.
  static int getTransfWcsToEcs(MvMatrix& out, double elevation, const MvVector& normal);
  // Its inverse, from the plane's coordinates to world: 0, or 1 on any failure (a zero-length
  // normal included), the matrix left alone.
  static int getTransfEcsToWcs(MvMatrix& out, double elevation, const MvVector& normal);

  // Adds the extended data of a host list (applications from their 1001 entries on) to the
  // dictionary. Values of the codes 1000, 1002, 1003, 1005 (texts), 1010 to 1012 (points), 1013
  // (a vector), 1040 to 1042 (reals), 1070 and 1071 (integers) are kept; others (1004 chunks)
  // are dropped. A list that does not start with a 1001 entry adds nothing. 3 for a null list,
  // else 0.
  static int resbuf2VarDict(const resbuf* list, MvXDataDict& dict);
  // Builds a new host list from the dictionary, applications in the dictionary's order, each
  // registered in the working drawing; entries that are no application's data (type code other
  // than 1001) and values of other codes are left out. 3 when out already holds a list (it is
  // left alone), 1 when nothing was built (out stays null), 0 with the new list in out, which
  // the caller releases.
  static int varDict2Resbuf(const MvXDataDict& dict, resbuf*& out);
};
