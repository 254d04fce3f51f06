// The drawing settings store: named settings objects of a drawing, each mapping setting names
// (without regard to case) to typed values, kept in the drawing under the named-object
// dictionary's "KNV" / "KvNvSettings" and reached through the settings utility service that the
// host's service dictionary holds under "KNVSETTINGSUSVC" (also returned by mvlCfgUSvc()).
//
//   KvNvSettingsUtility* svc = mvlCfgUSvc();
//   KvNvSettings* s = svc->createSettings("DWGSETTINGS", false, true);  // the service's, cached
//   s->setDouble("Scale", 2.5);            // the object is opened for write and closed again
//   double scale; s->getDouble("SCALE", scale);
//
// Accessors and iterators handed out by the service belong to it (its per-document caches);
// iterators from KvNvSettings::newIterator and KvNvSettingsUtility::newIterator are the
// caller's. The type codes of values are those of mvlAssocMap::Var (5 string, 40 real, 63
// 16-bit, 90 32-bit, 280 boolean, 340 object id).
#pragma once

#include <cstdint>

#include "korvane/db/kvdb_object.h"

class KvDbDatabase;

// Walks the settings of one settings object, names ordered without regard to case.
class KvNvSettingsIterator {
 public:
  virtual ~KvNvSettingsIterator() = default;
  virtual bool done() const = 0;
  virtual void next() = 0;
  virtual void start() = 0;
  virtual const char* name() const = 0;  // null when done
  virtual int32_t type() const = 0;      // 0 when done
  virtual bool getId(KvDbObjectId& v) const = 0;
  virtual bool getDouble(double& v) const = 0;
  virtual bool getLong(int32_t& v) const = 0;
  virtual bool getShort(int16_t& v) const = 0;
  virtual bool getBool(bool& v) const = 0;
  virtual bool getString(const char*& v) const = 0;
};

// An accessor of one settings object. Setters open the object for write unless the accessor
// holds it open, set the value and close it again; they answer false when it cannot be opened
// or the setting holds a value of another kind (which stays). Getters read without opening.
class KvNvSettings {
 public:
  virtual ~KvNvSettings() = default;
  // Opens the object for write and holds it open; false when held already or not openable.
  virtual bool openForWrite() = 0;
  virtual void close() = 0;
  virtual bool setId(const char* name, KvDbObjectId v) = 0;
  virtual bool setDouble(const char* name, double v) = 0;
  virtual bool setLong(const char* name, int32_t v) = 0;
  virtual bool setShort(const char* name, int16_t v) = 0;
  virtual bool setBool(const char* name, bool v) = 0;
  virtual bool setString(const char* name, const char* v) = 0;
  virtual bool getId(const char* name, KvDbObjectId& v) const = 0;
  virtual bool getDouble(const char* name, double& v) const = 0;
  virtual bool getLong(const char* name, int32_t& v) const = 0;
  virtual bool getShort(const char* name, int16_t& v) const = 0;
  virtual bool getBool(const char* name, bool& v) const = 0;
  // Hands out the stored text (valid while the setting is unchanged).
  virtual bool getString(const char* name, const char*& v) const = 0;
  // The setting's type code, 0 when absent.
  virtual int32_t typeOf(const char* name) const = 0;
  virtual KvNvSettingsIterator* newIterator() const = 0;
};

// Walks the settings objects of the current drawing, names ordered without regard to case.
class KvNvSettingsObjectIterator {
 public:
  virtual ~KvNvSettingsObjectIterator() = default;
  virtual bool done() const = 0;
  virtual void next() = 0;
  virtual const char* name() const = 0;  // null when done
  virtual KvNvSettings* settings() const = 0;  // the service's accessor; null when done
};

class KvNvSettingsUtility {
 public:
  virtual ~KvNvSettingsUtility() = default;
  // With copyIntoCurrent: copies the settings object of that name from the database into the
  // current drawing (its values replace the current drawing's) and answers the current
  // drawing's accessor; without: an accessor of the object in that database (null when it has
  // none).
  virtual KvNvSettings* settingsOf(KvDbDatabase* db, const char* name, bool copyIntoCurrent) = 0;
  // The current drawing's accessor, without making the object; when there is none and import is
  // set, the object is copied from the source drawing that the sibling utility module's
  // configuration service names (replace: over an object of the same name).
  virtual KvNvSettings* settings(const char* name, bool import, bool replace) = 0;
  // The current drawing's accessor, the object made when missing (keep: it stays through an
  // undo that would take it back; none is made before the module's classes are registered);
  // forWrite opens it for write and holds it open.
  virtual KvNvSettings* createSettings(const char* name, bool forWrite, bool keep) = 0;
  // Removes the drawing's settings dictionary (all its settings objects); true.
  virtual bool removeAllSettings(KvDbDatabase* db) = 0;
  // Erases one settings object of the database; false when it cannot be found or erased.
  virtual bool removeSettings(KvDbDatabase* db, const char* name) = 0;
  // Every settings object of the current drawing (the caller deletes the iterator).
  virtual KvNvSettingsObjectIterator* newIterator() = 0;
};

extern "C" {
// The settings utility service of the module.
KvNvSettingsUtility* mvlCfgUSvc(void);
}

// The service's name in the host's service dictionary.
#define KNV_SETTINGS_SERVICE_NAME "KNVSETTINGSUSVC"

// Registration in the host's service dictionary (the configuration registration of the start-up)
// and its removal (the unload).
void mvl_settings_service_register();
void mvl_settings_service_unregister();
