/*
 * Sets a 16-bit host variable while an object lives. The constructor remembers the old value, and
 * m_restore, true only once the host has taken the new one, tells the destructor whether to write
 * it back.
 */
#include "kvme/kvme_sysvar.h"

#include <cstdlib>

#include "korvane/ed/kved.h"

KvImKorvSysVar::KvImKorvSysVar(const char* name, int16_t value) : m_name(name ? name : "") {
  resbuf old{};
  if (kvedGetVar(m_name.c_str(), &old) != RTNORM || old.restype != RTSHORT) {
    if (old.restype == RTSTR) std::free(old.resval.str);  // a text variable hands out a copy
    return;
  }
  m_old = old.resval.i16;
  // A variable already at 8 when 8 is asked for is written neither here nor at the end.
  if (m_old == value) return;
  resbuf set{};
  set.restype = RTSHORT;
  set.resval.i16 = value;
  m_restore = kvedSetVar(m_name.c_str(), &set) == RTNORM;
}

KvImKorvSysVar::~KvImKorvSysVar() {
  if (!m_restore) return;
  resbuf old{};
  old.restype = RTSHORT;
  old.resval.i16 = m_old;
  kvedSetVar(m_name.c_str(), &old);
}
