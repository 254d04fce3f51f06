// Kernel handles of the Windows stand-ins (threads, files): objects kept in one table, so that
// a handle that is no open handle is refused instead of being used.
#pragma once

#include <memory>

typedef void* HANDLE;

class KvWinHandleObject {
 public:
  virtual ~KvWinHandleObject() = default;
};

// Takes the object into the table and answers its handle.
HANDLE kvwinHandleAdd(std::unique_ptr<KvWinHandleObject> object);
// The object of an open handle, or null; T picks the kind (null for another kind).
KvWinHandleObject* kvwinHandleGet(HANDLE handle);
template <class T>
T* kvwinHandleGetAs(HANDLE handle) {
  return dynamic_cast<T*>(kvwinHandleGet(handle));
}
