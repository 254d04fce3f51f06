// The host's automation objects: the application, its documents collection and its documents,
// and its menus, as modules running in the host's process reach them (win/kvwin_com.h: result codes, texts,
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

// ------------------------------------------------------------------------------------------
// The menus (kved_menus.h) as automation objects. An object stands for one menu group, pop-up or
// item while it is loaded; once its group is unloaded (or the base menu replaced) its calls
// answer RPC_E_DISCONNECTED. Places count from 0 (VT_I4 or VT_I2); DISP_E_BADINDEX outside. A
// pop-up's tag string is its id, an item's likewise; pop-ups and items made here have none until
// one is set. Check and enable states travel as host booleans: VARIANT_TRUE (-1) or VARIANT_FALSE.

class IKorvMenuGroup;
class IKorvPopupMenus;
class IKorvPopupMenu;
class IKorvPopupMenuItem;

class IKorvMenuGroups : public IDispatch {
 public:
  virtual HRESULT get_Count(LONG* count) = 0;
  // A group by place (0 the base menu, then the partial menus) or by name (VT_BSTR, without
  // regard to case).
  virtual HRESULT Item(VARIANT index, IKorvMenuGroup** group) = 0;

 protected:
  ~IKorvMenuGroups() = default;
};
inline constexpr IID IID_IKorvMenuGroups = {0x5b0e2f11, 0x6a3c, 0x4d2e, {0x8f, 0x41, 0x2c, 0x9d, 0x13, 0x77, 0xa0, 0x5e}};

class IKorvMenuGroup : public IDispatch {
 public:
  virtual HRESULT get_Name(BSTR* name) = 0;
  // The group's pop-ups, on the menu bar or not.
  virtual HRESULT get_Menus(IKorvPopupMenus** menus) = 0;

 protected:
  ~IKorvMenuGroup() = default;
};
inline constexpr IID IID_IKorvMenuGroup = {0x0d7f6c42, 0x91b8, 0x4e0a, {0xa3, 0x55, 0x6e, 0x02, 0xc8, 0x1f, 0x94, 0x3b}};

class IKorvPopupMenus : public IDispatch {
 public:
  virtual HRESULT get_Count(LONG* count) = 0;
  // A pop-up of the group by place or by its label (VT_BSTR, as it stands).
  virtual HRESULT Item(VARIANT index, IKorvPopupMenu** menu) = 0;
  // A new empty pop-up of the group labelled name (1 to 255 bytes, no control characters), not
  // on the menu bar.
  virtual HRESULT Add(BSTR name, IKorvPopupMenu** menu) = 0;
  // Puts the group's pop-up labelled name on the menu bar at a place of the bar (past the end:
  // at the end); one on the bar already moves there.
  virtual HRESULT InsertMenuInMenuBar(BSTR name, VARIANT index) = 0;
  // Takes a pop-up off the menu bar: the one at a place of the bar, or the group's pop-up with
  // that label (VT_BSTR; E_INVALIDARG when it is not on the bar). It stays in the group.
  virtual HRESULT RemoveMenuFromMenuBar(VARIANT index) = 0;

 protected:
  ~IKorvPopupMenus() = default;
};
inline constexpr IID IID_IKorvPopupMenus = {0x7c1ab9e3, 0x2f64, 0x4b87, {0x9e, 0x20, 0xd4, 0x5a, 0x0b, 0x6c, 0x31, 0xf8}};

class IKorvPopupMenu : public IDispatch {
 public:
  virtual HRESULT get_Count(LONG* count) = 0;
  // An item by place, or by text (VT_BSTR): the item whose tag is that text (without regard to
  // case), else the first whose label it is.
  virtual HRESULT Item(VARIANT index, IKorvPopupMenuItem** item) = 0;
  virtual HRESULT get_TagString(BSTR* tag) = 0;
  // The pop-up's label.
  virtual HRESULT get_Name(BSTR* name) = 0;
  // A new item at a place (past the end: at the end) with a label (as a pop-up's) and a macro
  // (UTF-8 without control characters but the tab and 0x10; it may be empty).
  virtual HRESULT AddMenuItem(VARIANT index, BSTR label, BSTR macro, IKorvPopupMenuItem** item) = 0;
  // A new item at a place that opens a new empty submenu with that label; the submenu.
  virtual HRESULT AddSubMenu(VARIANT index, BSTR label, IKorvPopupMenu** menu) = 0;
  virtual HRESULT AddSeparator(VARIANT index, IKorvPopupMenuItem** item) = 0;

 protected:
  ~IKorvPopupMenu() = default;
};
inline constexpr IID IID_IKorvPopupMenu = {0xe2486d50, 0x3b1f, 0x47c9, {0xb8, 0x0e, 0x5f, 0x71, 0x29, 0xca, 0x66, 0x0d}};

class IKorvPopupMenuItem : public IDispatch {
 public:
  virtual HRESULT get_Label(BSTR* label) = 0;
  virtual HRESULT get_TagString(BSTR* tag) = 0;
  // A tag: empty, or 1 to 255 bytes without blanks or control characters (E_INVALIDARG).
  virtual HRESULT put_TagString(BSTR tag) = 0;
  virtual HRESULT get_HelpString(BSTR* help) = 0;
  // A help string: empty, or as a label.
  virtual HRESULT put_HelpString(BSTR help) = 0;
  virtual HRESULT get_Check(VARIANT_BOOL* checked) = 0;
  virtual HRESULT put_Check(VARIANT_BOOL checked) = 0;
  virtual HRESULT get_Enable(VARIANT_BOOL* enabled) = 0;
  virtual HRESULT put_Enable(VARIANT_BOOL enabled) = 0;
  // The pop-up that holds the item.
  virtual HRESULT get_Parent(IKorvPopupMenu** menu) = 0;
  // The submenu the item opens; E_FAIL when it opens none.
  virtual HRESULT get_SubMenu(IKorvPopupMenu** menu) = 0;

 protected:
  ~IKorvPopupMenuItem() = default;
};
inline constexpr IID IID_IKorvPopupMenuItem = {0x43a9d7c8, 0x0e52, 0x4f16, {0x87, 0xbb, 0x1d, 0x3e, 0x60, 0x9a, 0xf2, 0x24}};

class IKorvApplication : public IDispatch {
 public:
  // The current document; E_FAIL when no drawing is open.
  virtual HRESULT get_ActiveDocument(IKorvDocument** document) = 0;
  virtual HRESULT get_Documents(IKorvDocuments** documents) = 0;
  virtual HRESULT get_MenuGroups(IKorvMenuGroups** groups) = 0;

 protected:
  ~IKorvApplication() = default;
};
inline constexpr IID IID_IKorvApplication = {0xe9b53ff0, 0xfe2c, 0x4e7a, {0x9f, 0xbd, 0x8a, 0xc3, 0x4b, 0x72, 0xa1, 0xec}};
