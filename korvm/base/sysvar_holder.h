// Two small holders around host state.
//
// KvNvSysVar sets a host system variable for the lifetime of a scope and puts the old value back
// when the scope ends, also when it is left early:
//   { KvNvSysVar echo("CMDECHO", 0); ... }   // CMDECHO is back as it was here
// A holder made with the name alone changes nothing until setShort or setPoint2d changes the
// variable later, when the scope decides whether it is to change at all:
//   KvNvSysVar echo("CMDECHO"); if (loud) echo.setShort(1);
// The getters read the variable without touching the value the holder is to restore.
//
// KvNvUtilDictionary reaches one named dictionary directly under a drawing's named-objects
// dictionary, made on demand, and stores and finds entries (typically extension records) in it
// by key. It holds no open object between calls.
#pragma once

#include <cstdint>
#include <string>

#include "korvane/db/resbuf.h"
#include "mavren/mv_string.h"

class KvDbDatabase;
class KvDbObject;
class KvDbObjectId;
class KvGePoint2d;

class KvNvSysVar {
 public:
  // Reads the variable; when it is a 16-bit integer other than value, sets it to value and,
  // when that succeeds, restores the old value at the end. A variable of another type, or one
  // that cannot be read, is left alone.
  KvNvSysVar(const char* name, int16_t value);
  // The same for a variable of type 2D point; "other" means not equal within the host's global
  // tolerance. The point is written with z 0.
  KvNvSysVar(const char* name, const KvGePoint2d& value);
  // Only remembers the name.
  explicit KvNvSysVar(const char* name);
  virtual ~KvNvSysVar();
  KvNvSysVar(const KvNvSysVar&) = delete;
  KvNvSysVar& operator=(const KvNvSysVar&) = delete;

  // What the constructors do, later and as often as wanted: the variable (a 16-bit integer, or
  // a 2D point) is set to value when it differs, and the value it had before the holder first
  // changed it is the one the destructor writes back. Nothing happens when the variable cannot
  // be read, is of another type, or the host refuses the value. True when the variable holds
  // the value afterwards.
  bool setShort(int16_t value);
  bool setPoint2d(const KvGePoint2d& value);

  // Reads the variable; true with the value when the host answers normally and the variable is
  // a 16-bit integer.
  bool getShort(int16_t& value);
  // Reads the variable; true with a copy of the text when the host answers normally and the
  // variable is a text.
  bool getString(MvString& text);

  const char* name() const { return m_name.c_str(); }
  // Whether the destructor writes the old value back.
  bool restores() const { return m_restore != 0; }

 private:
  // Reads the variable into value; false when the host does not answer normally (value is
  // then empty). The caller releases a text read with releaseText.
  bool read(resbuf& value) const;
  static void releaseText(resbuf& value);
  // Sets the variable to set when it differs from now (equal), remembering now as the value to
  // restore the first time.
  bool change(resbuf& now, const resbuf& set, bool equal);

  std::string m_name;
  resbuf m_value{};  // the value to write back, once the holder changed the variable
  uint8_t m_restore = 0;
};

class KvNvUtilDictionary {
 public:
  KvNvUtilDictionary(KvDbDatabase* database, const char* name);
  virtual ~KvNvUtilDictionary();
  KvNvUtilDictionary(const KvNvUtilDictionary&) = delete;
  KvNvUtilDictionary& operator=(const KvNvUtilDictionary&) = delete;

  // The id of the named entry of the named-objects dictionary (whatever its kind). Absent: a
  // null id, or with create a new empty dictionary under the name. True on success; false when
  // the named-objects dictionary cannot be opened or upgraded, the insertion fails or the
  // look-up fails otherwise.
  bool dictionaryId(KvDbObjectId& id, bool create);
  // Stores an object that is not yet in the database under the key, making the dictionary when
  // it is missing; an existing entry of the key is replaced. The dictionary then owns the
  // object; the caller closes it. True on success.
  bool setAt(const char* key, KvDbObject* object);
  // The id of the key's entry; a missing dictionary or key gives true with a null id.
  bool getAt(const char* key, KvDbObjectId& id);
  // Removes the key's entry and erases the object it held. True when the dictionary does not
  // exist; false when it cannot be opened for write or holds no such key.
  bool remove(const char* key);

  KvDbDatabase* database() const { return m_database; }
  const char* name() const { return m_name.c_str(); }

 private:
  KvDbDatabase* m_database;
  std::string m_name;
};
