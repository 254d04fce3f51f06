// The snap service that location fields of the toolkit ask, when the product has published it
// in the host's service dictionary: it applies a set of snap settings for the time of an input
// and hands out save-stack handlers that bracket the input. The toolkit only calls it; the
// product implements it (as a class derived from KvNvSSSHandlerSrv, registered under that
// class's name as parent).
#pragma once

#include <cstdint>

#include "korvane/db/resbuf.h"
#include "korvane/rx/kvrx.h"

#define KVNV_SSSHANDLER_SNAP_SERVICE "KVNVSSSHANDLERSNAPSVC"

// The product's snap settings record; the toolkit passes it on untouched.
struct kvnv_snapwizardex_par;

// A save-stack handler: begin before an input, end after it; deleting it closes what it opened.
class KvNvSSSHandler {
 public:
  virtual ~KvNvSSSHandler() = default;
  virtual void begin() = 0;
  virtual void end() = 0;
};

class KvNvSSSHandlerSrv : public KvRxService {
 public:
  KVRX_DECLARE_MEMBERS(KvNvSSSHandlerSrv);
  // A new handler for the pairs of variable names and values in list (the caller deletes it),
  // or null.
  virtual KvNvSSSHandler* createHandler(const resbuf* list) = 0;
  // Applies an OSMODE value and a settings record (may be null) as the configuration says.
  virtual void restoreSnapSettings(int32_t osmode, int32_t mode, int32_t allOff, kvnv_snapwizardex_par* rec) = 0;
};

// The published service, or null while there is none.
KvNvSSSHandlerSrv* zorSnapService();
