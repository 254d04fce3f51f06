// The host's status codes, answered by its database and geometry interfaces alike.
#pragma once

namespace Kv {
enum ErrorStatus : int {
  eOk = 0,
  eNotImplementedYet = 1,
  eNotApplicable = 2,
  eInvalidInput = 3,
  eOutOfMemory = 6,
  eInvalidOpenState = 8,
  eKeyNotFound = 19,
  eDuplicateKey = 21,
  eInvalidKey = 22,
  eNullObjectId = 26,
  eNullObjectPointer = 27,
  eEndOfFile = 41,          // filer: end of the object's data
  eInvalidDxfBinaryChunk = 50,  // filer: a binary chunk of another length than expected
  eBadDxfSequence = 52,     // filer: groups out of order or of a wrong kind
  eHandleInUse = 64,
  eNullHandle = 65,
  eWrongDatabase = 66,
  eWrongObjectType = 70,
  eInvalidIndex = 72,
  eFileNotFound = 76,
  eNotOpenForRead = 77,
  eNotOpenForWrite = 78,
  eWasErased = 80,
  eWasNotErased = 81,
  eWasOpenForRead = 82,
  eWasOpenForWrite = 83,
  eWasNotOpenForWrite = 84,
  eOnLockedLayer = 87,
  eNotInDatabase = 124,
  eAlreadyInDb = 125,
  eInvalidXData = 130,
  eXdataSizeExceeded = 131,
  eRegappIdNotFound = 132,
  eInvalidSymbolTableName = 140,
  eDuplicateRecordName = 141,
  eSelfReference = 150,
  eBadEntityList = 160,     // entity list refused; the host's ERRNO tells why
  eMakeMeProxy = 301,       // filer: object of a newer version, keep it as a proxy
};
}  // namespace Kv
