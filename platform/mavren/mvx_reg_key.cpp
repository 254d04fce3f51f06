/*
 * Gives access to registry keys through the kvwinReg functions, which take the full path on each
 * call. InitKey settles the path, SearchValue copies one value's type and raw bytes into the
 * object, and the GetCurrentValue methods decode that copy without going back to the registry.
 * Subkeys are walked over a list of names taken by GetFirstSubKey. Texts and chains handed out
 * come from the mvl heap.
 */
#include "mavren/mvx_reg_key.h"

#include <cstring>

#include "mavren/mvl_heap.h"
#include "win/kvwin_registry.h"

extern "C" void mvl_regvaluebufdel(mvl_regvaluebuf* chain) {
  while (chain) {
    mvl_regvaluebuf* next = chain->next;
    mvl_free(chain->name);
    // The type tells which union member is live; the two number types hold no pointer, so nothing
    // is freed for them.
    if (chain->type == REG_SZ || chain->type == REG_EXPAND_SZ || chain->type == REG_MULTI_SZ)
      mvl_free(chain->data.string);
    else if (chain->type != REG_DWORD && chain->type != REG_DWORD_BIG_ENDIAN)
      mvl_free(chain->data.bytes);
    mvl_free(chain);
    chain = next;
  }
}

extern "C" void mvl_regstringbufdel(mvl_regstringbuf* chain) {
  while (chain) {
    mvl_regstringbuf* next = chain->next;
    mvl_free(chain->string);
    mvl_free(chain);
    chain = next;
  }
}

std::string mvxRegFullPath(const char* path) {
  std::string p(path ? path : "");
  // The path is tried as it stands first; only an empty answer puts it below the default root.
  std::string canon = kvwinRegCanonicalPath(p);
  if (!canon.empty()) return canon;
  return kvwinRegCanonicalPath("HKEY_CURRENT_USER\\" + p);
}

MvxRegKey::MvxRegKey() = default;
MvxRegKey::~MvxRegKey() = default;

MvxRegKey::Status MvxRegKey::InitKey(const char* path, int create, int readOnly) {
  m_open = false;
  m_hasValue = false;
  m_subKeys.clear();
  m_nextSubKey = 0;
  m_path = mvxRegFullPath(path);
  // A canonical path without a backslash names a root alone, which is refused.
  if (m_path.empty() || m_path.find('\\') == std::string::npos) return kBAD;
  m_readOnly = readOnly != 0;
  if (create) {
    if (!kvwinRegCreateKey(m_path)) return kWRITE;
  } else if (m_readOnly && !kvwinRegKeyExists(m_path)) {
    return kNOTFOUND;
  }
  m_open = true;
  return kOK;
}

MvxRegKey::Status MvxRegKey::SearchValue(const char* name) {
  // Cleared first, so after a failed search the getters answer kNOVALUE instead of the previous
  // value.
  m_hasValue = false;
  if (!m_open) return kBAD;
  if (!kvwinRegGetValue(m_path, name ? name : "", m_type, m_data)) return kNOTFOUND;
  m_hasValue = true;
  return kOK;
}

MvxRegKey::Status MvxRegKey::GetCurrentValueType(uint32_t* type) const {
  if (!m_hasValue) return kNOVALUE;
  if (type) *type = m_type;
  return kOK;
}

MvxRegKey::Status MvxRegKey::GetCurrentValueString(char** text) const {
  if (!m_hasValue) return kNOVALUE;
  if (m_type != REG_SZ && m_type != REG_EXPAND_SZ && m_type != REG_LINK) return kTYPE;
  if (!text) return kBAD;
  // A stored terminator or anything after it is not part of the text.
  *text = mvl_strdup(std::string(m_data.c_str()).c_str());
  return *text ? kOK : kBAD;
}

MvxRegKey::Status MvxRegKey::GetCurrentValueSize(uint32_t* size) const {
  if (!m_hasValue) return kNOVALUE;
  uint32_t n = static_cast<uint32_t>(m_data.size());
  // SetValue stores these texts without a terminator, so "abc" is held as 3 bytes and reported as
  // 4.
  if (m_type == REG_SZ || m_type == REG_EXPAND_SZ || m_type == REG_LINK) n += 1;
  if (size) *size = n;
  return kOK;
}

MvxRegKey::Status MvxRegKey::GetCurrentValueDWORD(uint32_t* number) const {
  if (!m_hasValue) return kNOVALUE;
  if ((m_type != REG_DWORD && m_type != REG_DWORD_BIG_ENDIAN) || m_data.size() != 4) return kTYPE;
  const auto* b = reinterpret_cast<const unsigned char*>(m_data.data());
  // Bytes 01 02 00 00 read as 513 in REG_DWORD and as 0x01020000 in big-endian order. The top byte
  // is widened before the shift to keep it out of the sign bit.
  uint32_t v = m_type == REG_DWORD ? (b[0] | b[1] << 8 | b[2] << 16 | static_cast<uint32_t>(b[3]) << 24)
                                   : (b[3] | b[2] << 8 | b[1] << 16 | static_cast<uint32_t>(b[0]) << 24);
  if (number) *number = v;
  return kOK;
}

MvxRegKey::Status MvxRegKey::GetCurrentValueBinary(unsigned char* buf, uint32_t* size) const {
  if (!m_hasValue) return kNOVALUE;
  if (!size) return kBAD;
  uint32_t n = static_cast<uint32_t>(m_data.size());
  // A null buf just asks for the size. With room for 4 of 10 bytes, 4 are copied, *size becomes 10
  // and the answer is still kOK.
  if (buf) std::memcpy(buf, m_data.data(), n < *size ? n : *size);
  *size = n;
  return kOK;
}

MvxRegKey::Status MvxRegKey::GetCurrentValueMultiString(mvl_regstringbuf** chain) const {
  if (!chain) return kBAD;
  *chain = nullptr;
  if (!m_hasValue) return kNOVALUE;
  if (m_type != REG_MULTI_SZ) return kTYPE;
  mvl_regstringbuf** tail = chain;
  size_t pos = 0;
  while (pos < m_data.size()) {
    // For "a\0bc\0\0" the ends found are 1 and 4; the next search starts and ends at 5, which
    // stops the loop.
    size_t end = m_data.find('\0', pos);
    if (end == std::string::npos) end = m_data.size();
    if (end == pos) break;  // the empty text that ends the list
    auto* node = static_cast<mvl_regstringbuf*>(mvl_calloc(1, sizeof(mvl_regstringbuf)));
    char* s = node ? mvl_strndup(m_data.data() + pos, end - pos) : nullptr;
    // All or nothing: a failed allocation also releases the nodes already linked.
    if (!s) {
      mvl_free(node);
      mvl_regstringbufdel(*chain);
      *chain = nullptr;
      return kBAD;
    }
    node->string = s;
    *tail = node;
    tail = &node->next;
    pos = end + 1;
  }
  return kOK;
}

MvxRegKey::Status MvxRegKey::SetValue(const mvl_regvaluebuf* value) {
  if (!m_open || m_readOnly) return kWRITE;
  // Records are stored one by one, so those before a failing one stay written.
  for (const mvl_regvaluebuf* v = value; v; v = v->next) {
    std::string data;
    switch (v->type) {
      case REG_SZ:
      case REG_EXPAND_SZ:
      case REG_LINK:
        data = v->data.string ? v->data.string : "";
        break;
      case REG_DWORD: {
        uint32_t n = v->data.number;
        data = {static_cast<char>(n & 0xFF), static_cast<char>((n >> 8) & 0xFF), static_cast<char>((n >> 16) & 0xFF),
                static_cast<char>((n >> 24) & 0xFF)};
        break;
      }
      case REG_MULTI_SZ: {
        // Texts each ended by '\0' up to an empty text.
        const char* p = v->data.string;
        while (p && *p) {
          size_t n = std::strlen(p);
          // The extra byte keeps each text's terminator; the one added after the loop ends the
          // list, even an empty one.
          data.append(p, n + 1);
          p += n + 1;
        }
        data += '\0';
        break;
      }
      default:
        if (v->size && !v->data.bytes) return kBAD;
        data.assign(reinterpret_cast<const char*>(v->data.bytes), v->size);
        break;
    }
    if (!kvwinRegSetValue(m_path, v->name ? v->name : "", v->type, data)) return kWRITE;
  }
  return kOK;
}

MvxRegKey::Status MvxRegKey::subKey(char* name, uint32_t size) {
  if (m_nextSubKey >= m_subKeys.size()) return kNOTFOUND;
  // The position moves on before the buffer is checked, so a name that does not fit is passed over
  // by the next call.
  const std::string& s = m_subKeys[m_nextSubKey++];
  if (!name || s.size() + 1 > size) return kBAD;
  std::memcpy(name, s.c_str(), s.size() + 1);
  return kOK;
}

MvxRegKey::Status MvxRegKey::GetFirstSubKey(char* name, uint32_t size) {
  if (!m_open) return kBAD;
  // The names are a snapshot; subkeys made later appear only after another GetFirstSubKey.
  m_subKeys = kvwinRegSubKeys(m_path);
  m_nextSubKey = 0;
  return subKey(name, size);
}

MvxRegKey::Status MvxRegKey::GetNextSubKey(char* name, uint32_t size) {
  if (!m_open) return kBAD;
  return subKey(name, size);
}
