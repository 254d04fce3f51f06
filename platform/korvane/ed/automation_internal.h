// What the host's automation objects share (automation.cpp, menu_automation.cpp): reading
// arguments and answering interfaces.
#pragma once

#include "korvane/ed/kved_automation.h"

namespace kvauto {

// An optional argument left out.
inline bool isLeftOut(const VARIANT& v) { return v.vt == VT_EMPTY || (v.vt == VT_ERROR && v.scode == DISP_E_PARAMNOTFOUND); }

// An integer: VT_I4 or VT_I2.
inline HRESULT integer(const VARIANT& v, LONG* out) {
  if (v.vt == VT_I4) *out = v.lVal;
  else if (v.vt == VT_I2) *out = v.iVal;
  else return DISP_E_TYPEMISMATCH;
  return S_OK;
}

// Answers the interfaces an object has: IUnknown, IDispatch and its own.
template <class I>
HRESULT answerInterface(I* self, REFIID iid, REFIID own, void** object) {
  if (!object) return E_POINTER;
  if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDispatch) || IsEqualIID(iid, own)) {
    self->AddRef();
    *object = self;
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

}  // namespace kvauto

// The application's menu-group collection, with a reference for the caller.
HRESULT kvautoMenuGroups(IKorvMenuGroups** groups);
