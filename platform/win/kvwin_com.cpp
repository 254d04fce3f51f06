/*
 * Allocates and frees length-prefixed UTF-16 strings, clears variants that may own one, and
 * converts such strings to and from UTF-8. The string functions share one block layout: a pointer
 * handed out points past the length, so it must go back through SysFreeString, not free. Both
 * conversions go through kvwinConvertText, so bad text gives an error code and no partial result.
 */
#include "win/kvwin_com.h"

#include <cstdlib>
#include <cstring>

#include "win/kvwin_charset.h"

namespace {

// The byte order of OLECHAR in memory, as iconv names it.
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
constexpr const char* kUtf16 = "UTF-16LE";
#else
constexpr const char* kUtf16 = "UTF-16BE";
#endif

// The block of a BSTR: the byte length, then the text the BSTR points at, then a zero unit.
constexpr size_t kPrefix = sizeof(uint32_t);
// Largest unit count whose whole block, prefix and closing zero included, still has a size that
// fits in 32 bits.
constexpr UINT kMaxLength = (UINT32_MAX - kPrefix - sizeof(OLECHAR)) / sizeof(OLECHAR);

uint32_t* blockOf(BSTR text) { return reinterpret_cast<uint32_t*>(reinterpret_cast<char*>(text) - kPrefix); }

}  // namespace

extern "C" {

BSTR SysAllocString(const OLECHAR* text) {
  if (!text) return nullptr;
  size_t n = 0;
  while (text[n]) ++n;
  // Checked before the cast, which would otherwise cut a larger count.
  if (n > kMaxLength) return nullptr;
  return SysAllocStringLen(text, static_cast<UINT>(n));
}

// A null text gives a zero-filled string of that length, which kvwinBstrFromUtf8 then fills in
// place.
BSTR SysAllocStringLen(const OLECHAR* text, UINT length) {
  if (length > kMaxLength) return nullptr;
  size_t bytes = size_t(length) * sizeof(OLECHAR);
  auto* block = static_cast<char*>(std::malloc(kPrefix + bytes + sizeof(OLECHAR)));
  if (!block) return nullptr;
  uint32_t byteLength = static_cast<uint32_t>(bytes);
  std::memcpy(block, &byteLength, kPrefix);
  auto* out = reinterpret_cast<BSTR>(block + kPrefix);
  if (text) std::memcpy(out, text, bytes);
  else std::memset(out, 0, bytes);
  out[length] = 0;
  return out;
}

void SysFreeString(BSTR text) {
  if (text) std::free(blockOf(text));
}

UINT SysStringLen(BSTR text) {
  if (!text) return 0;
  uint32_t bytes;
  std::memcpy(&bytes, blockOf(text), kPrefix);
  // The prefix counts bytes without the closing zero: "ab" stores 4 and answers 2.
  return bytes / sizeof(OLECHAR);
}

void VariantInit(VARIANT* v) {
  if (!v) return;
  std::memset(static_cast<void*>(v), 0, sizeof *v);
  v->vt = VT_EMPTY;
}

HRESULT VariantClear(VARIANT* v) {
  if (!v) return E_POINTER;
  switch (v->vt) {
    case VT_BSTR: SysFreeString(v->bstrVal); break;
    case VT_EMPTY:
    case VT_I2:
    case VT_I4:
    case VT_ERROR:
    case VT_BOOL: break;
    // An unlisted type leaves the variant as it was.
    default: return DISP_E_BADVARTYPE;
  }
  VariantInit(v);
  return S_OK;
}

}  // extern "C"

// Null text gives an empty string, not a null one.
HRESULT kvwinBstrFromUtf8(const char* text, size_t bytes, BSTR* out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  std::string wide;
  if (!kvwinConvertText(kUtf16, "UTF-8", text, text ? bytes : 0, &wide))
    return HRESULT_FROM_WIN32(ERROR_NO_UNICODE_TRANSLATION);
  size_t units = wide.size() / sizeof(OLECHAR);
  if (units > kMaxLength) return E_OUTOFMEMORY;
  BSTR result = SysAllocStringLen(nullptr, static_cast<UINT>(units));
  if (!result) return E_OUTOFMEMORY;
  std::memcpy(result, wide.data(), units * sizeof(OLECHAR));
  *out = result;
  return S_OK;
}

HRESULT kvwinUtf8FromBstr(BSTR text, std::string* out) {
  if (!out) return E_POINTER;
  out->clear();
  // The length comes from the prefix, so embedded zeros are converted too; a null string gives
  // empty text and S_OK.
  UINT units = SysStringLen(text);
  if (!kvwinConvertText("UTF-8", kUtf16, reinterpret_cast<const char*>(text), size_t(units) * sizeof(OLECHAR), out))
    return HRESULT_FROM_WIN32(ERROR_NO_UNICODE_TRANSLATION);
  return S_OK;
}
