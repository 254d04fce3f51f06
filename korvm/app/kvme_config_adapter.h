// The sibling module KvMe's configuration interfaces (kvme/kvme_config.h) implemented on the
// framework's configuration service, so that KvMe and every module built on it read and write
// the keys of "mvl" and its neighbours. The module installs its implementation in KvMe's service
// object when its components start, and takes it back when the system "mvl" ends.
#pragma once

#include <string>

#include "kvme/kvme_config.h"

class MvlCfgObject;

// One configuration root. The root is the name itself, or with siblingProduct a section of the
// sibling 3D product's "mv3@rotavel" (of "mvl" with ownProduct, and for "File Safety"). The
// object looks its section up when it is made and before each use until it has it; a missing
// section is created below an existing parent.
class KvMeConfigObjectImpl : public KvMeConfigObject {
 public:
  KvMeConfigObjectImpl(const char* name, bool siblingProduct, bool ownProduct);
  ~KvMeConfigObjectImpl() override;
  KvMeConfigObjectImpl(const KvMeConfigObjectImpl&) = delete;
  KvMeConfigObjectImpl& operator=(const KvMeConfigObjectImpl&) = delete;

  bool getFont(const char* sub, const char* key, LOGFONT& font) override;
  bool getRect(const char* sub, const char* key, RECT& rect) override;
  bool getUnsupported(const char* sub, const char* key, void* value) override;
  bool getValuePtr(const char* sub, const char* key, void*& value) override;
  bool getOther(const char* sub, const char* key, float& value) override;
  bool getInt(const char* sub, const char* key, int32_t& value) override;
  bool getFont(const char* key, LOGFONT& font) override;
  bool getRect(const char* key, RECT& rect) override;
  bool getUnsupported(const char* key, void* value) override;
  bool getValuePtr(const char* key, void*& value) override;
  bool getOther(const char* key, float& value) override;
  bool getInt(const char* key, int32_t& value) override;
  bool setFont(const char* sub, const char* key, const LOGFONT& font) override;
  bool setRect(const char* sub, const char* key, const RECT& rect) override;
  bool setUnsupported(const char* sub, const char* key, const void* value) override;
  bool setString(const char* sub, const char* key, const char* text) override;
  bool setOther(const char* sub, const char* key, float value) override;
  bool setInt(const char* sub, const char* key, int32_t value) override;
  bool setFont(const char* key, const LOGFONT& font) override;
  bool setRect(const char* key, const RECT& rect) override;
  bool setUnsupported(const char* key, const void* value) override;
  bool setString(const char* key, const char* text) override;
  bool setOther(const char* key, float value) override;
  bool setInt(const char* key, int32_t value) override;
  bool removeKey(const char* sub, const char* key) override;
  bool removeKey(const char* key) override;
  resbuf* getKeys(int selector) override;

  // The path of the section the object stands for.
  const std::string& rootPath() const { return m_root; }
  // Whether the object holds its section (it looks it up again before its next use when not).
  bool resolved() const { return m_resolved && m_handle; }
  // Forgets the section; the next use looks it up again.
  void invalidate();
  // Whether the object's section is obj or lies below it.
  bool standsIn(const MvlCfgObject* obj) const;

 private:
  // A temporary object for a sub-section of parent: looked up (or created) once, never
  // registered.
  KvMeConfigObjectImpl(KvMeConfigObjectImpl& parent, const char* sub);
  // Runs op on the object itself without a sub-section, else on a temporary object for it.
  template <class Op>
  bool inSub(const char* sub, Op op);
  // The section, looked up (and created when missing) unless the object holds it; null when
  // there is none.
  MvlCfgObject* handle();
  // The value object of a key below the section, or null.
  MvlCfgObject* valueObject(const char* key);

  std::string m_root;
  MvlCfgObject* m_handle = nullptr;
  bool m_resolved = false;
  bool m_temporary = false;
  bool m_registered = false;
};

// The configuration as a whole: the cached roots "mvl", "mv3@rotavel", "mvl@ZOR", "mvl@Browser",
// the root of all applications and "mvf", and typed access to any key by its full path. A typed
// getter or setter answers false for a key of another type.
class KvMeConfigImpl : public KvMeConfig {
 public:
  KvMeConfigImpl();
  ~KvMeConfigImpl() override;
  KvMeConfigImpl(const KvMeConfigImpl&) = delete;
  KvMeConfigImpl& operator=(const KvMeConfigImpl&) = delete;

  KvMeConfigObject* mvlConfig() override;
  KvMeConfigObject* rotavelConfig() override;
  KvMeConfigObject* zorConfig() override;
  KvMeConfigObject* browserConfig() override;
  KvMeConfigObject* rootConfig() override;
  KvMeConfigObject* newConfig(const char* name, bool siblingProduct) override;
  bool getValue(const char* key, std::string& text) override;
  bool getValue(const char* key, void*& value) override;
  bool getValue(const char* key, double& value) override;
  bool getValue(const char* key, int16_t& value) override;
  bool getValue(const char* key, bool& value) override;
  using KvMeConfig::setValue;
  bool setValue(const char* key, const std::string& text) override;
  bool setValue(const char* key, int32_t value) override;
  bool setValue(const char* key, double value) override;
  bool setValue(const char* key, int16_t value) override;
  bool setValue(const char* key, bool value) override;
  KvMeConfigObject* mvfConfig() override;

 private:
  enum Slot { kMvl, kRotavel, kZor, kBrowser, kRoot, kMvf, kSlots };
  KvMeConfigObject* cached(Slot slot);
  KvMeConfigObjectImpl* m_objects[kSlots] = {};
};

// The module's instance (it lives as long as the module is loaded).
KvMeConfigImpl* mvl_kvme_config();

extern "C" {
// Makes the configuration objects of the root name (compared without regard to case; null:
// every object) look their sections up again at their next use.
void mvl_invalidateCfgPointer(const char* name);
}
