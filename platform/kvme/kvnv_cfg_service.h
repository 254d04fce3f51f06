// The sibling configuration service that the host's service dictionary holds under
// "KNVCFGSVC": it hands out the configuration root its product works on.
#pragma once

#include <string>

#include "korvane/rx/kvrx.h"

class KvDbDatabase;
class KvMeConfigObject;
struct resbuf;

#define KNVCFG_SERVICE_NAME "KNVCFGSVC"

class KvNvCfg : public KvRxService {
 public:
  KVRX_DECLARE_MEMBERS(KvNvCfg);
  // The configuration root (the service's; null when there is none).
  virtual KvMeConfigObject* configRoot(int create, int own) = 0;
  // The names of the keys of a section below the root (a path of names joined by "@"), as a
  // new chain of texts (the caller releases it with kvutRelRb); null when there are none. The
  // root's own interface lists only the keys directly below it.
  virtual resbuf* sectionKeys(const char* section) = 0;
  // The product's standard configuration drawing (the service's; null when it has none).
  virtual KvDbDatabase* database() { return nullptr; }
  // The product's plain text values by key: a missing key reads as empty; writing answers
  // whether the value was kept. A service without such values keeps none.
  virtual std::string readText(const char* key) {
    (void)key;
    return {};
  }
  virtual bool writeText(const char* key, const char* value) {
    (void)key;
    (void)value;
    return false;
  }
};
