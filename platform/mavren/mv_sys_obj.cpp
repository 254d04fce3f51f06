/*
 * Keeps a writer flag and a reader count; call a done method only after the matching wait was
 * granted, or another holder's guard is dropped.
 */
#include "mavren/mv_sys_obj.h"

bool MvSysObj::waitToWrite() {
  if (isBusy()) return false;
  m_writing = true;
  return true;
}

bool MvSysObj::waitToRead() {
  if (m_writing) return false;
  ++m_readers;
  return true;
}

int MvSysObj::doneWriting(int status) {
  m_writing = false;
  return status;
}

int MvSysObj::doneReading(int status) {
  doneReading();
  return status;
}

void MvSysObj::doneReading() {
  if (m_readers > 0) --m_readers;
}
