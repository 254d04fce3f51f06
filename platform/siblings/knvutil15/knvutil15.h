// What modules call of the sibling utility module KNVUTIL15 beyond its plain functions: the
// drafting-standard configuration service that its function mvlCfgSvc answers (null without
// the module), and the stand-in's settings that tests make.
//
// Scale texts, as knvutil_pmscreal reads them and knvutil_pmscunru writes them: "1:n" for a
// drawing whose model is n times the size of the sheet (a drawing scale factor of n), "n:1" for
// one n times smaller (factor 1/n); n is a positive number ("1:2.5" too). knvutil_pmscunru turns a
// dimension scale s into the factor s and the text "1:s" (s of 1 or more) or "n:1" with n = 1/s
// (smaller s), numbers written with up to 6 significant digits.
//
// A drawing frame's window, as knvutil_pmscxd (frame entity, two corners out, kind out) answers
// it: for a block reference whose block holds a closed polyline (the sheet's border), kind 1 and
// the extents of the first such polyline through the reference, in world coordinates; for any
// other block reference kind 2 (the caller takes the reference's bounding box); kind 0 for an
// entity that is no block reference or cannot be read.
//
// knvutil_pmscgetex (KnvUtilFrameRequest) finds the drawing frame of a title block that contains
// a point: it walks the title blocks with the title-block module's service ("KvNvTitleService")
// and takes each one's frame from that module's title data (mvl_titgetdata, the handle under
// "HRA" of its "XDATA" sublist); the first frame whose extents (world, x and y, borders
// included) hold the point, turned from user into world coordinates, is the answer. Without the
// title-block module no frame holds any point. Loaded by the host, the module keeps each
// drawing's frames with their extents between lookups, as siblings/sibling_keep.h says.
//
// knvutil_pmcondzoom (two world corners, four values not used) leaves the view as it is when the
// window lies inside it (answer 1), otherwise shows the window with ZOOM Window (answer 2; 0
// when that fails).
#pragma once

#include <cstdint>

class KvDbDatabase;
class MvlCfgObject;
struct resbuf;

// What knvutil_getsystemovershoot is asked: how far a centre line of the length runs past the
// geometry (a cross's length is twice its radius). The stand-in answers the length's tenth,
// kept between 2 and 5, times the scale factor (the drawing's DIMSCALE when the factor is not
// above 0, 1 when that is 0 too).
struct KnvUtilOvershootRequest {
  int32_t size;          // sizeof
  double scale;          // -1: the drawing's
  const double* point;   // the line's midpoint or the cross's centre (user system)
  double length;
  double reserved;
  double overshoot;      // out
};
static_assert(sizeof(KnvUtilOvershootRequest) == 48, "the request's size stamp is part of the interface");

// A simple note handed to knvutil_simplenote (the stand-in notes its fields in the host's
// command log under "KNVUTIL_SIMPLENOTE" and answers 1).
struct KnvUtilSimpleNote {
  int32_t size;           // sizeof
  const double* start;    // the start point, or null
  const char* sort;
  const char* text;
  void* reserved;
  resbuf* points;         // the point list, or null
  int16_t arrow;          // -1: none given
  int16_t marker;         // -1
  int16_t style;
  int16_t reserved2;
  int16_t align;
};

// What knvutil_pmscgetex is asked: answers 1 when it ran (the type "TIT", a drawing), with the
// frame's entity name in frame (null when no title block's frame holds the point); 0 for another
// type, without a drawing, or when a test switched the lookup off.
struct KnvUtilFrameRequest {
  int32_t size;       // sizeof
  double point[3];    // user coordinates
  const char* type;   // the kind of frame: "TIT", the title blocks'
  int64_t frame[2];   // out: the frame's entity name, or null
};

class KnvUtilCfgService {
 public:
  // The drawing that settings are imported from (null: none).
  virtual KvDbDatabase* sourceDatabase() = 0;
  // The current drafting standard's name ("ansi", "iso", ...; null: none).
  virtual const char* standardName() = 0;
  // The drawing scale as a scale text (null: none).
  virtual const char* drawingScale() = 0;
  // The standard's own drawing, with the styles, layers and values it prescribes (null: none).
  virtual KvDbDatabase* standardDatabase() = 0;
  // Stores a value of the standard's configuration under a key (case-insensitive); "SCALE" is
  // the drawing scale text. 1 stored, 0 for a null key or text.
  virtual int setValue(const char* key, const char* text) = 0;
  // The configuration tree an application keeps with the standard (null: none).
  virtual MvlCfgObject* configurationTree(const char* application) = 0;
  // The configuration tree of the application that the current drawing brought along (mode 1),
  // or null when it has none; the service keeps it.
  virtual MvlCfgObject* dwgConfigTree(const char* application, int mode) = 0;
  // The template drawing of the standard (null: none); the value "TEMPLATE" here.
  virtual const char* templateName() = 0;
  // The text of a key of the product's configuration ("mvl@User@UserName", ...; null when the
  // key is missing or holds no text). The text stays the service's until its next call.
  virtual const char* textValue(const char* key) = 0;

 protected:
  ~KnvUtilCfgService() = default;
};

// The stand-in's settings (exported by knvutil15.kvx, reached with the module loader or dlsym):
//   void knvutil_test_set_standard(const char* name);        null: none
//   void knvutil_test_set_scale(const char* scaleText);      null: none
//   int knvutil_test_set_standard_drawing(const char* dxf);  read from a DXF file; null: none;
//                                                            0 when the file cannot be read
//   int knvutil_test_set_source_drawing(const char* dxf);    the same for the source drawing
//   const char* knvutil_test_value(const char* key);         a value stored with setValue, or null
//   void knvutil_test_set_dateformat(const char* format);    mvl_dateformat's answer; null: none
//   void knvutil_test_set_user_name(const char* name);       textValue("mvl@User@UserName");
//                                                            null: the configuration's
//   void knvutil_test_set_frame_lookup(int on);              0: knvutil_pmscgetex answers 0;
//                                                            on (1) by default
//   void knvutil_test_reset(void);                           all of them back to none
