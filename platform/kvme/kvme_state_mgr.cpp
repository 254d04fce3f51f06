/*
 * Keeps one flag for the whole process, 0 until a caller sets it.
 */
#include "kvme/kvme_state_mgr.h"

namespace {
int s_singlePart = 0;
}

void KvMeStateMgr::setSinglePartFlag(int flag) { s_singlePart = flag; }

int KvMeStateMgr::singlePartFlag() { return s_singlePart; }
