// KvMe's configuration interfaces. KvMe and the modules built on it read and write their settings
// through whatever configuration the service object holds (KvMeService::setConfig); KvMe itself
// implements neither interface. Keys are paths of names joined by "@".
//
// The operations are declared in the interfaces' order, which implementers keep.
#pragma once

#include <cstdint>
#include <string>

#include "win/kvwin_gdi.h"

struct resbuf;

// One configuration root: a section whose keys the operations address by path below it. The
// operations with a sub-section name first work on that sub-section of the root (a null name:
// on the root itself). Every answer is false when the root, the section or the key cannot be
// found or the value cannot be read or stored; outputs are then left as they were, except that
// getFont fills in what it found.
class KvMeConfigObject {
 public:
  virtual ~KvMeConfigObject() = default;

  virtual bool getFont(const char* sub, const char* key, LOGFONT& font) = 0;
  virtual bool getRect(const char* sub, const char* key, RECT& rect) = 0;
  // Kept for the interface's order; answers false.
  virtual bool getUnsupported(const char* sub, const char* key, void* value) = 0;
  // The stored value as the configuration hands it out.
  virtual bool getValuePtr(const char* sub, const char* key, void*& value) = 0;
  // Reals (and integral values read as reals).
  virtual bool getOther(const char* sub, const char* key, float& value) = 0;
  virtual bool getInt(const char* sub, const char* key, int32_t& value) = 0;

  virtual bool getFont(const char* key, LOGFONT& font) = 0;
  virtual bool getRect(const char* key, RECT& rect) = 0;
  virtual bool getUnsupported(const char* key, void* value) = 0;
  virtual bool getValuePtr(const char* key, void*& value) = 0;
  virtual bool getOther(const char* key, float& value) = 0;
  virtual bool getInt(const char* key, int32_t& value) = 0;

  virtual bool setFont(const char* sub, const char* key, const LOGFONT& font) = 0;
  virtual bool setRect(const char* sub, const char* key, const RECT& rect) = 0;
  virtual bool setUnsupported(const char* sub, const char* key, const void* value) = 0;
  virtual bool setString(const char* sub, const char* key, const char* text) = 0;
  virtual bool setOther(const char* sub, const char* key, float value) = 0;
  virtual bool setInt(const char* sub, const char* key, int32_t value) = 0;

  virtual bool setFont(const char* key, const LOGFONT& font) = 0;
  virtual bool setRect(const char* key, const RECT& rect) = 0;
  virtual bool setUnsupported(const char* key, const void* value) = 0;
  virtual bool setString(const char* key, const char* text) = 0;
  virtual bool setOther(const char* key, float value) = 0;
  virtual bool setInt(const char* key, int32_t value) = 0;

  virtual bool removeKey(const char* sub, const char* key) = 0;
  virtual bool removeKey(const char* key) = 0;
  // The names below the root as a new chain of texts (the caller releases it with kvutRelRb);
  // the selector chooses which names.
  virtual resbuf* getKeys(int selector) = 0;
};

// The configuration as a whole: the roots KvMe and its modules use, and typed access to any key
// by its full path. The roots belong to the configuration; objects of newConfig to the caller.
class KvMeConfig {
 public:
  virtual ~KvMeConfig() = default;

  virtual KvMeConfigObject* mvlConfig() = 0;
  virtual KvMeConfigObject* rotavelConfig() = 0;
  virtual KvMeConfigObject* zorConfig() = 0;
  virtual KvMeConfigObject* browserConfig() = 0;
  virtual KvMeConfigObject* rootConfig() = 0;
  // A root of the caller's, to be deleted by the caller; null when none can be made.
  virtual KvMeConfigObject* newConfig(const char* name, bool siblingProduct) = 0;

  virtual bool getValue(const char* key, std::string& text) = 0;
  virtual bool getValue(const char* key, void*& value) = 0;
  virtual bool getValue(const char* key, double& value) = 0;
  virtual bool getValue(const char* key, int16_t& value) = 0;
  virtual bool getValue(const char* key, bool& value) = 0;
  virtual bool setValue(const char* key, const std::string& text) = 0;
  virtual bool setValue(const char* key, int32_t value) = 0;
  virtual bool setValue(const char* key, double value) = 0;
  virtual bool setValue(const char* key, int16_t value) = 0;
  virtual bool setValue(const char* key, bool value) = 0;
  // A text given as characters is a text, not the boolean its pointer would convert to.
  bool setValue(const char* key, const char* text) { return setValue(key, std::string(text ? text : "")); }

  virtual KvMeConfigObject* mvfConfig() = 0;
};
