// KvMe's system-variable holder: sets a 16-bit host system variable for the lifetime of a scope
// and puts the old value back when the scope ends, also when it is left by an exception.
//   { KvImKorvSysVar zin("DIMZIN", 8); ... }   // DIMZIN is back as it was here
#pragma once

#include <cstdint>
#include <string>

class KvImKorvSysVar {
 public:
  // Reads the variable; when it is a 16-bit integer other than value, sets it to value and,
  // when the host takes it, restores the old value at the end. A variable that cannot be read
  // or has another type is left alone.
  KvImKorvSysVar(const char* name, int16_t value);
  ~KvImKorvSysVar();
  KvImKorvSysVar(const KvImKorvSysVar&) = delete;
  KvImKorvSysVar& operator=(const KvImKorvSysVar&) = delete;

  // Whether the destructor writes the old value back.
  bool restores() const { return m_restore; }

 private:
  std::string m_name;
  int16_t m_old = 0;
  bool m_restore = false;
};
