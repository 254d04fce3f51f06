// MvxRegKey: the framework's registry key over the platform's registry (win/kvwin_registry.h).
// A key is opened with InitKey; a value is found with SearchValue and then read with the
// GetCurrentValue... operations; SetValue writes a value record. Subkeys are walked with
// GetFirstSubKey/GetNextSubKey. Paths without a root ("Software\...") lie below
// HKEY_CURRENT_USER.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

extern "C" {
// A registry value as framework code hands it over. Records made on the heap (mvl_calloc, texts
// with mvl_strdup) are released, whole chains at once, with mvl_regvaluebufdel.
struct mvl_regvaluebuf {
  mvl_regvaluebuf* next;
  char* name;
  uint32_t type;   // 1 string, 2 expandable string, 3 binary, 4 32-bit number, 7 several strings
  uint32_t size;   // 0 for texts, 4 for a number, the byte count for binary data
  union {
    char* string;          // types 1, 2; for 7 texts each ended by '\0', an empty text last
    uint32_t number;       // type 4
    unsigned char* bytes;  // type 3
  } data;
};
void mvl_regvaluebufdel(mvl_regvaluebuf* chain);

// A chain of texts (several-strings values); released with mvl_regstringbufdel.
struct mvl_regstringbuf {
  mvl_regstringbuf* next;
  char* string;
};
void mvl_regstringbufdel(mvl_regstringbuf* chain);
}

class MvxRegKey {
 public:
  typedef int16_t Status;
  static constexpr Status kOK = 0;
  static constexpr Status kBAD = 1;
  static constexpr Status kNOTFOUND = 2;  // key or value missing
  static constexpr Status kTYPE = 3;      // the value has another type
  static constexpr Status kNOVALUE = 4;   // no value searched yet
  static constexpr Status kWRITE = 5;     // the change could not be stored (or key read-only)

  MvxRegKey();
  ~MvxRegKey();

  // Opens the key at path. create: make the key (and those above it) when missing; readOnly:
  // refuse writes, and fail when the key is missing. A writable key that is missing is made
  // by its first SetValue.
  Status InitKey(const char* path, int create, int readOnly);
  // Makes name the current value; kNOTFOUND when the key has no such value.
  Status SearchValue(const char* name);
  Status GetCurrentValueType(uint32_t* type) const;
  // Text of a string value (types 1, 2) as an mvl_strdup copy.
  Status GetCurrentValueString(char** text) const;
  // Byte count of the current value (a text with its terminator).
  Status GetCurrentValueSize(uint32_t* size) const;
  // A 32-bit value (type 4; type 5 is read big-endian).
  Status GetCurrentValueDWORD(uint32_t* number) const;
  // Copies at most *size bytes into buf; *size becomes the value's size.
  Status GetCurrentValueBinary(unsigned char* buf, uint32_t* size) const;
  // The texts of a several-strings value (type 7) in order.
  Status GetCurrentValueMultiString(mvl_regstringbuf** chain) const;
  // Writes every record of the chain to this key.
  Status SetValue(const mvl_regvaluebuf* value);
  // Subkey names of this key, one after the other; kNOTFOUND when there is no further one.
  Status GetFirstSubKey(char* name, uint32_t size);
  Status GetNextSubKey(char* name, uint32_t size);
  // The canonical path of the key ("HKEY_CURRENT_USER\..."); empty before InitKey.
  const char* FullKeyPath() const { return m_path.c_str(); }

 private:
  Status subKey(char* name, uint32_t size);

  std::string m_path;
  bool m_open = false;
  bool m_readOnly = true;
  bool m_hasValue = false;
  uint32_t m_type = 0;
  std::string m_data;
  std::vector<std::string> m_subKeys;
  size_t m_nextSubKey = 0;
};

// The registry path of a text given to InitKey: roots kept, other paths below HKEY_CURRENT_USER.
std::string mvxRegFullPath(const char* path);
