// The host's automation objects: the application, its documents collection and its documents,
// as modules running in the host's process reach them (win/kvwin_com.h: result codes, texts,
// arguments, reference counting). The application object's dispatch interface comes from
// kvedGetKorvWinApp()->getIDispatch(); QueryInterface with IID_IKorvApplication gives the
// application interface.
//
// Every operation is a host action on the document manager (kved_documents.h) and answers a
// result code: S_OK, or a failure that changes nothing. Common failures: E_POINTER for a missing
// out parameter, DISP_E_TYPEMISMATCH for an argument of a kind the operation does not take,
// E_INVALIDARG for an empty file name or a save type not listed, E_FAIL when the host cannot do
// it (a file that cannot be read or written, no document), RPC_E_DISCONNECTED for a document
// object whose drawing has been closed.
//
// File names may separate folders with "\" as well as "/". A document object stands for one
// open drawing: asking again for the same drawing answers the same object.
//
// The host variable SDI chooses how documents' own New and Open work: 0 (the default, several
// drawings open) adds the new drawing beside the document; 1 to 3 (one drawing at a time)
// replaces the document by it, closing the document once the new drawing is open. A drawing with
// changes not saved is never replaced (E_FAIL). The collection's Add and Open always add.
#pragma once

#include "win/kvwin_com.h"

// Save types of IKorvDocument::SaveAs. The host writes every drawing as DXF text: all three
// write the drawing under the name given.
enum : LONG {
  kKvSaveAsDrawing = 12,   // the host's own drawing format
  kKvSaveAsDxf = 13,       // drawing exchange file
  kKvSaveAsTemplate = 14,  // template drawing
};

class IKorvDocument;

class IKorvDocuments : public IDispatch {
 public:
  // The number of open drawings.
  virtual HRESULT get_Count(LONG* count) = 0;
  // The document at a place (VT_I4 or VT_I2, from 0, oldest first); DISP_E_BADINDEX outside.
  virtual HRESULT Item(VARIANT index, IKorvDocument** document) = 0;
  // A new drawing, made current: from the template drawing templateName names (VT_BSTR, looked
  // up as the host's NEW looks it up), or from scratch when it is empty or left out.
  virtual HRESULT Add(VARIANT templateName, IKorvDocument** document) = 0;
  // Opens a drawing file and makes it current; a drawing open already is made current instead.
  // readOnly (VT_I2, VT_I4 or VT_BOOL; left out: false) opens it so that it is not saved over
  // its own file. password (VT_BSTR or left out) is not looked at: drawing files carry none.
  virtual HRESULT Open(BSTR name, VARIANT readOnly, VARIANT password, IKorvDocument** document) = 0;

 protected:
  ~IKorvDocuments() = default;
};
inline constexpr IID IID_IKorvDocuments = {0xc2c9c6e8, 0x2f87, 0x4643, {0x9c, 0x0a, 0x09, 0xbe, 0x70, 0x27, 0x82, 0x78}};

class IKorvDocument : public IDispatch {
 public:
  // The drawing's file, its full path (empty for a drawing never saved).
  virtual HRESULT get_FullName(BSTR* name) = 0;
  // A new drawing from a template (empty: from scratch), as IKorvDocuments::Add, beside or in
  // place of this one (SDI above).
  virtual HRESULT New(BSTR templateName, IKorvDocument** document) = 0;
  // Opens a drawing file as IKorvDocuments::Open (not read-only), beside or in place of this one
  // (SDI above).
  virtual HRESULT Open(BSTR name, VARIANT password, IKorvDocument** document) = 0;
  // Closes the drawing. saveChanges (VT_BOOL, VT_I2 or VT_I4): false closes without saving; true
  // saves first, under fileName (VT_BSTR) when given, else under its own file (a failed save
  // keeps the drawing open). Left out: a drawing with changes not saved stays open (E_FAIL).
  virtual HRESULT Close(VARIANT saveChanges, VARIANT fileName) = 0;
  // Saves the drawing under a new name, which becomes its file. saveType: a save type above
  // (VT_I4 or VT_I2) or left out; the third argument must be left out.
  virtual HRESULT SaveAs(BSTR name, VARIANT saveType, VARIANT securityParams) = 0;

 protected:
  ~IKorvDocument() = default;
};
inline constexpr IID IID_IKorvDocument = {0x7d29625b, 0xa3bd, 0x41a0, {0x82, 0x6c, 0xee, 0xcc, 0x94, 0x5a, 0xc5, 0x00}};

class IKorvApplication : public IDispatch {
 public:
  // The current document; E_FAIL when no drawing is open.
  virtual HRESULT get_ActiveDocument(IKorvDocument** document) = 0;
  virtual HRESULT get_Documents(IKorvDocuments** documents) = 0;

 protected:
  ~IKorvApplication() = default;
};
inline constexpr IID IID_IKorvApplication = {0xe9b53ff0, 0xfe2c, 0x4e7a, {0x9f, 0xbd, 0x8a, 0xc3, 0x4b, 0x72, 0xa1, 0xec}};
