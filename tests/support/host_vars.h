// Host system variables as the tests read and set them.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "korvane/db/resbuf.h"
#include "korvane/ed/kved.h"
#include "korvane/ed/kved_sysvars.h"
#include "korvane/ge/kvge.h"

namespace korvtest {

inline int16_t shortVar(const char* name) {
  resbuf rb{};
  EXPECT_EQ(kvedGetVar(name, &rb), RTNORM) << name;
  EXPECT_EQ(rb.restype, RTSHORT) << name;
  return rb.restype == RTSHORT ? rb.resval.i16 : int16_t(-1);
}

inline double realVar(const char* name) {
  resbuf rb{};
  EXPECT_EQ(kvedGetVar(name, &rb), RTNORM) << name;
  return rb.resval.real;
}

// The text of a variable, or "?" when it cannot be read as one.
inline std::string textVar(const char* name) {
  resbuf rb{};
  if (kvedGetVar(name, &rb) != RTNORM || rb.restype != RTSTR) return "?";
  std::string s = rb.resval.str;
  std::free(rb.resval.str);
  return s;
}

inline KvGePoint3d pointVar(const char* name) {
  resbuf rb{};
  EXPECT_EQ(kvedGetVar(name, &rb), RTNORM) << name;
  EXPECT_EQ(rb.restype, RT3DPOINT) << name;
  return KvGePoint3d(rb.resval.point);
}

// The host's answer to setting a short variable.
inline int trySetShortVar(const char* name, int value) {
  resbuf rb{};
  rb.restype = RTSHORT;
  rb.resval.i16 = static_cast<int16_t>(value);
  return kvedSetVar(name, &rb);
}

// Sets a short variable that the test expects the host to take.
inline void setShortVar(const char* name, int value) {
  EXPECT_EQ(trySetShortVar(name, value), RTNORM) << name << " " << value;
}

// While it lives, the variables the host keeps beyond the drawing (the session's and the
// profile's: OSMODE, CMDECHO, ATTDIA...) keep the values they had when it was made: a test that
// sets them leaves nothing that the next test of the same process would read.
class SessionVarsKept {
 public:
  SessionVarsKept() {
    for (const KvSysVarInfo& info : kvedSysVarTable()) {
      if (info.scope != KvSysVarScope::Session && info.scope != KvSysVarScope::Registry) continue;
      resbuf rb{};
      if (kvedGetVar(info.name, &rb) == RTNORM) m_kept.push_back({info.name, rb});
    }
  }
  ~SessionVarsKept() {
    for (Kept& k : m_kept) {
      kvedSetVarInternal(k.name, &k.value);
      if (k.value.restype == RTSTR) std::free(k.value.resval.str);
    }
  }
  SessionVarsKept(const SessionVarsKept&) = delete;
  SessionVarsKept& operator=(const SessionVarsKept&) = delete;

 private:
  struct Kept {
    const char* name;
    resbuf value;
  };
  std::vector<Kept> m_kept;
};

}  // namespace korvtest
