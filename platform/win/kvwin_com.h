// Component objects and automation as Windows code uses them inside one process: result codes
// (HRESULT), interface ids, the IUnknown base of every interface and the IDispatch base of
// automation interfaces, automation texts (BSTR) and automation arguments (VARIANT).
//
// An interface is a C++ class of pure virtual operations; the compiler's virtual-table layout is
// the binary contract, as it is for Windows' components. Objects count their references: AddRef
// adds one, Release gives one back and destroys the object at 0; an object handed out through an
// out parameter comes with one reference for the receiver. QueryInterface answers another
// interface of the same object by its id (S_OK with a reference added, or E_NOINTERFACE with
// null).
//
// A BSTR is a block of UTF-16 code units whose 32-bit length in bytes sits just before the text
// the pointer addresses; a zero code unit follows the text (which may itself hold zeros). Null
// reads as the empty text everywhere. The SysAlloc functions make one, its owner frees it with
// SysFreeString. Texts inside the system are UTF-8: kvwinBstrFromUtf8 and kvwinUtf8FromBstr
// convert, and refuse what is not valid in the source form instead of cutting it.
//
// A VARIANT carries one automation argument of the kinds passed here: nothing (VT_EMPTY), a 16-
// or 32-bit integer, a boolean (VARIANT_TRUE -1, VARIANT_FALSE 0), a BSTR (owned by the variant:
// VariantClear frees it), or an error code (VT_ERROR; DISP_E_PARAMNOTFOUND stands for an
// optional argument left out).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "win/kvwin_guid.h"

typedef int32_t HRESULT;
typedef int32_t LONG;
typedef uint32_t ULONG;
typedef uint32_t UINT;
typedef int16_t SHORT;
typedef LONG SCODE;
typedef char16_t OLECHAR;
typedef OLECHAR* BSTR;
typedef int16_t VARIANT_BOOL;
typedef uint16_t VARTYPE;
typedef GUID IID;
typedef const IID& REFIID;

// Result codes: a negative code is a failure.
constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001u);
constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003u);
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
constexpr HRESULT E_UNEXPECTED = static_cast<HRESULT>(0x8000FFFFu);
constexpr HRESULT E_ACCESSDENIED = static_cast<HRESULT>(0x80070005u);
constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);
constexpr HRESULT DISP_E_PARAMNOTFOUND = static_cast<HRESULT>(0x80020004u);
constexpr HRESULT DISP_E_TYPEMISMATCH = static_cast<HRESULT>(0x80020005u);
constexpr HRESULT DISP_E_BADVARTYPE = static_cast<HRESULT>(0x80020008u);
constexpr HRESULT DISP_E_BADINDEX = static_cast<HRESULT>(0x8002000Bu);
// The object called is gone from under its interface (its document was closed).
constexpr HRESULT RPC_E_DISCONNECTED = static_cast<HRESULT>(0x80010108u);

// Windows error numbers that travel as result codes.
enum : uint32_t {
  ERROR_FILE_NOT_FOUND = 2,
  ERROR_NO_UNICODE_TRANSLATION = 1113,  // a text that is not valid in its character set
};
constexpr HRESULT HRESULT_FROM_WIN32(uint32_t error) {
  return error == 0 ? S_OK : static_cast<HRESULT>((error & 0xFFFFu) | 0x80070000u);
}
constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
constexpr bool FAILED(HRESULT hr) { return hr < 0; }

constexpr bool IsEqualGUID(const GUID& a, const GUID& b) {
  if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
  for (int i = 0; i < 8; ++i)
    if (a.Data4[i] != b.Data4[i]) return false;
  return true;
}
constexpr bool IsEqualIID(REFIID a, REFIID b) { return IsEqualGUID(a, b); }

// The base of every interface. Not deleted through: an object goes with its last Release.
class IUnknown {
 public:
  virtual HRESULT QueryInterface(REFIID iid, void** object) = 0;
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;

 protected:
  ~IUnknown() = default;
};
inline constexpr IID IID_IUnknown = {0x932f3ed4, 0xb9aa, 0x43c8, {0x86, 0x74, 0xb2, 0x39, 0x1f, 0x22, 0xf5, 0x19}};

// The base of automation interfaces. Callers bind to the interfaces' operations directly; late
// binding by name (type information, names to ids, invoke) is not offered.
class IDispatch : public IUnknown {
 protected:
  ~IDispatch() = default;
};
inline constexpr IID IID_IDispatch = {0xd9dced29, 0x948b, 0x4b22, {0x9c, 0xd8, 0xd8, 0x3e, 0x05, 0x30, 0xfe, 0x06}};

enum : VARTYPE { VT_EMPTY = 0, VT_I2 = 2, VT_I4 = 3, VT_BSTR = 8, VT_ERROR = 10, VT_BOOL = 11 };
constexpr VARIANT_BOOL VARIANT_TRUE = -1;
constexpr VARIANT_BOOL VARIANT_FALSE = 0;

struct VARIANT {
  VARTYPE vt;
  uint16_t wReserved1, wReserved2, wReserved3;
  union {
    LONG lVal;             // VT_I4
    SHORT iVal;            // VT_I2
    VARIANT_BOOL boolVal;  // VT_BOOL
    SCODE scode;           // VT_ERROR
    BSTR bstrVal;          // VT_BSTR
  };
};

extern "C" {
// A new BSTR with a copy of a zero-ended text; null for null or when memory runs out.
BSTR SysAllocString(const OLECHAR* text);
// A new BSTR of length code units copied from text (null text: zeros); null when memory runs
// out or the length cannot be held.
BSTR SysAllocStringLen(const OLECHAR* text, UINT length);
// Frees a BSTR; null is accepted.
void SysFreeString(BSTR text);
// The length in code units (0 for null).
UINT SysStringLen(BSTR text);

// Makes a variant empty without looking at what it held.
void VariantInit(VARIANT* v);
// Frees what a variant owns (its BSTR) and makes it empty: S_OK, or DISP_E_BADVARTYPE for a
// kind not known here (the variant is left as it is).
HRESULT VariantClear(VARIANT* v);
}

// Variants of the kinds above, ready to pass (a BSTR variant takes over the text).
inline VARIANT kvwinVariantLong(LONG value) {
  VARIANT v{};
  v.vt = VT_I4;
  v.lVal = value;
  return v;
}
inline VARIANT kvwinVariantShort(SHORT value) {
  VARIANT v{};
  v.vt = VT_I2;
  v.iVal = value;
  return v;
}
inline VARIANT kvwinVariantBool(bool value) {
  VARIANT v{};
  v.vt = VT_BOOL;
  v.boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
  return v;
}
inline VARIANT kvwinVariantBstr(BSTR text) {
  VARIANT v{};
  v.vt = VT_BSTR;
  v.bstrVal = text;
  return v;
}
// An optional argument left out.
inline VARIANT kvwinVariantMissing() {
  VARIANT v{};
  v.vt = VT_ERROR;
  v.scode = DISP_E_PARAMNOTFOUND;
  return v;
}

// A new BSTR with the UTF-16 form of UTF-8 text (bytes long; the empty text gives an empty BSTR,
// never null): S_OK; HRESULT_FROM_WIN32(ERROR_NO_UNICODE_TRANSLATION) for text that is not valid
// UTF-8; E_OUTOFMEMORY; E_POINTER without an out parameter. *out is null on failure.
HRESULT kvwinBstrFromUtf8(const char* text, size_t bytes, BSTR* out);
// The UTF-8 form of a BSTR (null reads as the empty text): S_OK;
// HRESULT_FROM_WIN32(ERROR_NO_UNICODE_TRANSLATION) for a lone surrogate; E_POINTER without an
// out parameter. *out is empty on failure.
HRESULT kvwinUtf8FromBstr(BSTR text, std::string* out);
