// Text styles, base dictionaries, temporary names and the online-translation switch (the script
// functions: small_services_script.cpp).
#include "korvm/base/small_services.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "korvane/db/kvdb_database.h"
#include "korvane/db/kvdb_dictionary.h"
#include "korvane/ed/dialog_log.h"
#include "korvm/base/frame_hooks.h"
#include "mavren/cfg/mvl_cfg.h"
#include "mavren/mvl_msg.h"
#include "mavren/mvl_os.h"

namespace {

// Statuses of mvl_GetBaseDict.
constexpr int kNoDatabase = 3;
constexpr int kNoMemory = 6;
constexpr int kNotADictionary = 8;
constexpr int kAbsent = 22;

constexpr size_t kMaxTemplate = 12;
constexpr const char* kDefaultTemplate = "XXXXXXXX.XXX";
constexpr size_t kPathRoom = 1024;

char g_pathBuffer[kPathRoom];
char g_nameBuffer[kPathRoom];

// The text of the alert about a missing directory: the path, then the message, broken once more
// at the first blank at least 45 characters after the first line break, so that the box stays
// narrow.
std::string missingDirectoryText(const std::string& path) {
  const char* message = nullptr;
  mvl_msg("mvlform", 92, &message);
  std::string text = path;
  text.append(" :\n").append(message ? message : "");
  size_t blank = text.find(' ', text.find('\n') + 45);
  if (blank != std::string::npos) text[blank] = '\n';
  return text;
}

// The work of mvl_temp_getpath and mvl_temp_getname (they may throw when memory runs out).
char* tempPath(char* buffer, size_t size) {
  if (!buffer) {
    buffer = g_pathBuffer;
    size = sizeof g_pathBuffer;
  }
  if (size == 0) return nullptr;
  *buffer = '\0';
  MvlCfgObject* key = mvl_cfggetat(nullptr, "mvl@paths@temppath");
  std::string value;
  if (!key || key->isSection() || !key->getString(value)) return nullptr;
  char path[kPathRoom];
  if (value.size() >= 513) return nullptr;  // longer than any path the check takes
  std::memcpy(path, value.c_str(), value.size() + 1);
  int checked = mvl_os_contrpfadex(path, nullptr, 0x1);
  if (checked == -1) {
    kvedAlert(missingDirectoryText(value).c_str());
    return nullptr;
  }
  if (checked != MVL_PATH_OK) return nullptr;
  size_t length = std::strlen(path);
  if (length >= size) return nullptr;
  std::memcpy(buffer, path, length + 1);
  return buffer;
}

char* tempName(char* buffer, size_t size, const char* templ, uint32_t* counter) {
  if (!templ) templ = kDefaultTemplate;
  const size_t templateLength = std::strlen(templ);
  if (templateLength > kMaxTemplate) return nullptr;
  if (!buffer) {
    buffer = g_nameBuffer;
    size = sizeof g_nameBuffer;
  }
  char directory[kPathRoom];
  if (!tempPath(directory, sizeof directory)) return nullptr;
  const size_t directoryLength = std::strlen(directory);
  if (directoryLength + templateLength >= size) return nullptr;
  int positions = 0;
  for (const char* p = templ; *p; ++p) positions += *p == 'X';
  if (positions == 0) return nullptr;
  uint32_t highest = 4294967294u;
  if (positions < 10) {
    highest = 1;
    for (int i = 0; i < positions; ++i) highest *= 10;
    highest -= 1;
  }
  uint32_t number = counter ? *counter : 0;
  std::string name;
  for (uint64_t tries = 0; tries <= highest; ++tries) {
    char digits[16];
    std::snprintf(digits, sizeof digits, "%011" PRIu32, number);
    const uint32_t next = number >= highest ? 0 : number + 1;
    // The first "X" takes the units digit, the next the tens, and so on.
    name.assign(directory, directoryLength);
    int k = 0;
    for (const char* p = templ; *p; ++p) {
      if (*p != 'X') {
        name += *p;
        continue;
      }
      name += k < 11 ? digits[10 - k] : '0';
      ++k;
    }
    // Made exclusively: a name another process takes meanwhile is never handed out twice.
    int fd = open(name.c_str(), O_CREAT | O_EXCL | O_WRONLY, 0600);
    if (fd >= 0) {
      close(fd);
      if (counter) *counter = next;
      std::memcpy(buffer, name.c_str(), name.size() + 1);
      return buffer;
    }
    if (errno != EEXIST) return nullptr;
    number = next;
  }
  return nullptr;
}

}  // namespace

bool knvLoadStyle(const char* styleName, bool replace) {
  auto apply = mvl_frame_hooks().applyTextStyle;
  return apply && apply(styleName, replace);
}

extern "C" {

int mvl_loadstyle(const char* styleName, int flag) { return knvLoadStyle(styleName, flag != 0) ? 1 : 0; }

int mvl_GetBaseDict(KvDbDatabase* database, KvDbDictionary** dictionary, KvDb::OpenMode mode, int framework) {
  if (dictionary) *dictionary = nullptr;
  if (!database || !dictionary) return kNoDatabase;
  const char* key = framework ? "MAVREN" : "KNV";
  KvDbDictionary* named = nullptr;
  Kv::ErrorStatus es = kvdbOpenObject(named, database->namedObjectsDictionaryId(), KvDb::kForRead);
  if (es != Kv::eOk) return es;
  KvDbObjectId id;
  es = named->getAt(key, id);
  if (es == Kv::eKeyNotFound) {
    if (mode != KvDb::kForWrite) {
      named->close();
      return kAbsent;
    }
    auto* made = new (std::nothrow) KvDbDictionary;
    if (!made) {
      named->close();
      return kNoMemory;
    }
    es = named->upgradeOpen();
    if (es == Kv::eOk) es = named->setAt(key, made, id);
    named->close();
    if (es != Kv::eOk) {
      if (made->objectId().isValid()) {
        // Taken into the database before the entry failed: it goes, as an object nobody owns.
        made->erase();
        made->close();
      } else {
        delete made;
      }
      return es;
    }
    *dictionary = made;  // open for write by the caller
    return 0;
  }
  if (es != Kv::eOk) {
    named->close();
    return es;
  }
  KvDbObject* entry = nullptr;
  es = kvdbOpenKvDbObject(entry, id, mode);
  named->close();
  if (es != Kv::eOk) return es;
  if (KvDbDictionary* found = KvDbDictionary::cast(entry)) {
    *dictionary = found;
    return 0;
  }
  entry->close();
  return kNotADictionary;
}

char* mvl_temp_getpath(char* buffer, size_t size) {
  try {
    return tempPath(buffer, size);
  } catch (...) {
    return nullptr;  // out of memory
  }
}

char* mvl_temp_getname(char* buffer, size_t size, const char* templ, uint32_t* counter) {
  try {
    return tempName(buffer, size, templ, counter);
  } catch (...) {
    return nullptr;
  }
}

int16_t mvl_trans_online_enabled(void) {
  MvlCfgObject* key = mvl_cfggetat(nullptr, "mvl@tools@trans@onlinetranslation");
  int32_t value = 1;
  if (!key || !key->getInt(&value)) return 1;
  return static_cast<int16_t>(value);
}

}  // extern "C"
