// Bringing a drawing into line with a drafting-standard template (knsetupdwg), and the
// product's current-standard variable KNCURSTD kept by KvMe's system-variable manager.
#pragma once

#include <string>

#include "korvm/base/host_holders.h"

class KvDbDatabase;
class KvImSysVar;

// KNCURSTD of the database: 0 and the value, or 2 when the manager or the variable cannot be
// reached.
int mvl_read_kncurstd(std::string& value, KvDbDatabase* db);
// Writes KNCURSTD (db null: the working drawing); 0 written, 2 when the variable cannot be
// reached.
int mvl_write_kncurstd(const char* value, KvDbDatabase* db);

