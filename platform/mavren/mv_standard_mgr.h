// MvStandardMgr: the drafting standards the framework knows, by setting number, and which of them
// is in force. Per setting it keeps the representation of threads that solids get, for outer
// and inner threads apart: 0 none, 1 a simple ring, 2 detailed grooves, 3 a collision cylinder
// (inner threads; outer ones get none), 4 detailed grooves as well. A setting never set answers
// the default, detailed grooves for both. The manager is process-wide (MvSystem::standardMgr);
// its calls may come from any thread.
#pragma once

#include <map>
#include <mutex>
#include <utility>

class MvStandardMgr {
 public:
  enum ThreadType { kThreadNone = 0, kThreadSimple = 1, kThreadDetailed = 2, kThreadCollision = 3, kThreadDetailedFull = 4 };
  static constexpr ThreadType kDefaultThreadType = kThreadDetailed;

  // The setting in force (0 until one is chosen).
  int currentSetting() const;
  void setCurrentSetting(int setting);
  // The thread type of a setting: outer non-zero for outer threads, 0 for inner ones.
  ThreadType threadType(int outer, int setting) const;
  // 0, or 3 (unchanged) for a type outside 0 to 4.
  int setThreadType(int outer, int setting, int type);
  // Every setting back to the defaults, setting 0 in force.
  void reset();

 private:
  mutable std::mutex m_mutex;
  int m_current = 0;
  std::map<int, std::pair<ThreadType, ThreadType>> m_threads;  // setting: (outer, inner)
};
