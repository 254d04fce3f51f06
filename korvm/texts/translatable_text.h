// Translatable texts. A drawing text (a text, a multi-line text, an attribute value or an
// attribute prompt) may carry a translation marker, placeholders and message references; the
// text object mvltrans::TString parses them, fills the placeholders with arguments, resolves the
// references and gives three results: the display text (what the drawing shows), the source
// form (the language-neutral form from which the text can be translated again) and, online, the
// control form that other modules keep.
//
// Forms:
//   MVLTRATX,text,arg,...        a translatable text; MVLTRATX{7},... with a fit length (the
//                                written text is at most 7 text heights long)
//   MVLTRAPR,prompt,arg,...      a translatable attribute prompt
//   MVLTRACO,lang,flag,display,source   the control form of the online translation
// Inside a form a comma of a text is written "/,". Placeholders %s, %d, %g and %f take the next
// argument ("%%" stays as written); a message reference "(mvlmsg catalogue number)" (any prefix
// "m" + "v" or "3" + a letter) is replaced by the catalogue's text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "korvane/db/resbuf.h"
#include "korvm/base/checked_format.h"

// A zero-terminated text on the module heap that grows in blocks of 64 bytes; one byte of the
// storage is always kept for the terminator. The storage can be handed to a caller, who releases
// it with mvl_free. Operations that need memory answer null (false) when it runs out, the text
// as it was.
class MvlTraBuffer {
 public:
  static constexpr int32_t kBlock = 64;

  explicit MvlTraBuffer(bool allocate = false);
  ~MvlTraBuffer() { release(); }
  MvlTraBuffer(const MvlTraBuffer&) = delete;
  MvlTraBuffer& operator=(const MvlTraBuffer&) = delete;

  // The first call takes one zeroed block, later calls blocks more. The text, or null.
  char* grow(int32_t blocks);
  // Empties the text (nothing before the first allocation).
  void clear();
  // Appends length bytes of text (0: all of it; null appends nothing), escaping the commas of
  // the appended part when asked. The appended part, or null.
  char* append(const char* text, size_t length = 0, bool escape = false);
  // Replaces oldLength bytes at offset with newLength bytes of text (0: all of it); an offset
  // beyond the end or a null text changes nothing. False when memory runs out.
  bool replace(const char* text, size_t oldLength, size_t newLength, size_t offset);
  // Escapes the commas from offset on: "/" and the character after it are passed over together,
  // a "," gets a "/" before it. False when memory runs out.
  bool escapeCommas(size_t offset = 0);
  // Every "/," becomes ",".
  void unescapeCommas();
  char* assign(const char* text, size_t length = 0);
  char* assignFrom(const MvlTraBuffer& other);
  // Frees the storage.
  void release();
  // Hands the storage to the caller (null before the first allocation); the buffer is left
  // empty and unallocated.
  char* detach();

  const char* text() const { return m_start ? m_start : ""; }
  size_t length() const { return m_start ? static_cast<size_t>(m_end - m_start) : 0; }
  bool empty() const { return length() == 0; }
  bool allocated() const { return m_start != nullptr; }

 private:
  // Makes room for extra more bytes of text.
  bool reserve(size_t extra);

  int32_t m_blocks = 0;
  char* m_start = nullptr;
  int32_t m_free = 0;
  char* m_end = nullptr;
};

// The types of argument texts: where an argument came from.
enum : int32_t {
  MVL_TRA_ARG_REAL = 5001,
  MVL_TRA_ARG_SHORT = 5003,
  MVL_TRA_ARG_STRING = 5005,
  MVL_TRA_ARG_LONG = 5010,
  MVL_TRA_ARG_FIELD = 5014,  // a field of a marker text
};

// A node of the doubly linked list of argument texts. Destroying a node unlinks it.
class MvlTraTextNode {
 public:
  MvlTraTextNode(const char* text, int32_t type, bool unescape);
  ~MvlTraTextNode();
  MvlTraTextNode(const MvlTraTextNode&) = delete;
  MvlTraTextNode& operator=(const MvlTraTextNode&) = delete;

  // A new node (its text unescaped) linked after or before this one; null, and nothing linked,
  // when the text is empty or memory runs out.
  MvlTraTextNode* insertAfter(const char* text, int32_t type);
  MvlTraTextNode* insertBefore(const char* text, int32_t type);
  // Deletes every node after this one, the last first.
  void deleteFollowing();
  const char* text() const { return m_text.text(); }

  MvlTraBuffer m_text;
  int32_t m_type;
  MvlTraTextNode* m_next = nullptr;
  MvlTraTextNode* m_previous = nullptr;
};

class MvlTraDictFile;
class MvlTraRuleMap;

namespace mvltrans {

// The base of what the translation hands to the translation extensions of entity classes.
class KvNvTransCustomEntityData {
 public:
  virtual ~KvNvTransCustomEntityData() = default;
};

class TString : public KvNvTransCustomEntityData {
 public:
  // The construction mode is the marker kind of the texts the object builds: 0 a text, 1 an
  // attribute prompt, 2 either. With the marker flag a source form is built for texts that get
  // arguments or references. Dictionaries are loaded only when asked.
  TString(int32_t mode, double fitLength, bool withMarker, bool loadDictionaries);
  ~TString() override;
  TString(const TString&) = delete;
  TString& operator=(const TString&) = delete;

  virtual const char* targetLanguage() const { return m_target.c_str(); }
  // Counts a text looked at, translated or not; answers the argument.
  virtual bool count(bool translated);
  // A text counted as translated whose translation could not be written after all (the entity
  // kept its text): it counts as not translated.
  void countAsNotTranslated();
  // Back to an object without a text (the settings and counters stay).
  virtual void reset();
  // The text to process (not copied; null: the empty text). Answers it.
  virtual const char* setText(const char* text);

  // Codes upper-cased; null or empty is "ENU".
  void setSourceLanguage(const char* code);
  void setTargetLanguage(const char* code);
  const char* sourceLanguage() const { return m_source.c_str(); }

  // The arguments of a formatted call, used by the next process (and not copied: they must
  // live until then). The argument list is freed.
  void setArgumentPointer(const MvlFormatArg* args, size_t count);
  // The argument list from a result-buffer list, up to its list end: reals printed "%g", shorts
  // and longs as integers, strings as they are. 1; -1 when an element of another type was left
  // out; 0 when memory ran out.
  int setArgumentList(const resbuf* list);
  // Appends an argument text; null when it is empty.
  MvlTraTextNode* addArgument(const char* text, int32_t type);

  // Parses and expands the text. 1 done; -1 a message reference could not be resolved (it
  // stands in the display text in its normalised form); -2 the reference status asks for a
  // message reference and the text has none; 0 memory ran out.
  int process(bool online);

  // The source form when there is one, else the text.
  const char* resultText() const;
  // The source form for the caller (mvl_free); without one a copy of the text when it carried
  // a reference, else null.
  char* detachResult();
  // The source form when there is one, else the text when it carried a reference or was itself
  // a marked text (a marked text is its own source form), else null.
  const char* resultOrOriginal() const;
  // The display text for the caller (mvl_free); without one a copy of the text.
  char* detachDisplay();
  // The display text, else the text, else the current text.
  const char* displayOrSource() const;
  bool isKeyEmpty() const { return m_display.empty(); }
  bool hasText() const { return !m_display.empty() || !m_sourceForm.empty(); }
  bool hasSource() const { return (m_input && *m_input) || !m_sourceForm.empty(); }
  // The options of the configuration section "mvl@tools@trans": prompts translated, ignoring
  // case, text normalisation and the dictionary locations, each only where it is set.
  void loadOptions();

  const char* displayText() const { return m_display.text(); }
  const char* sourceForm() const { return m_sourceForm.text(); }
  // The control form of an online translation; null without one.
  const char* controlForm() const { return m_control && !m_control->empty() ? m_control->text() : nullptr; }
  // Hands the control form to the caller (mvl_free); null without one.
  char* detachControl();
  const char* text() const { return m_input; }
  void setCurrentText(const char* text) { m_current = text; }
  double fitLength() const { return m_fitLength; }
  void setFitLength(double length) { m_fitLength = length; }
  int32_t markerKind() const { return m_markerKind; }
  uint8_t referenceStatus() const { return m_referenceStatus; }
  void setReferenceStatus(uint8_t status) { m_referenceStatus = status; }
  bool hasReference() const { return m_hasReference != 0; }
  void setUpperCaseMode(int32_t mode) { m_upperCaseMode = mode; }
  bool ready() const { return m_ready != 0; }
  int32_t textsCounted() const { return m_counted; }
  int32_t textsTranslated() const { return m_translated; }
  int32_t textsNotTranslated() const { return m_notTranslated; }
  char moduleLetter() const { return static_cast<char>(m_moduleLetter); }

  // The dictionaries (null when the object was made without them) and the run's rules.
  MvlTraDictFile* dictionaries() const { return m_dictionaries; }
  MvlTraRuleMap* rules() const { return m_rules; }
  // Looks the current text up in the dictionaries in the source language; when found the
  // reference status becomes 1, the display text the translation and, with keep source, the
  // source form the dictionary reference. Without a reference status or keep source the source
  // form is emptied and the input text cleared. Whether it was found.
  bool lookupDictionaries();
  // Decides about the current text (processed, else looked up) and counts it: 1 done, 0 failure
  // or cancelled, -2 stop requested.
  int translateEntityText();
  // The translation the dialogs show for a text and its stored source form: the display text
  // (null when empty); *result a heap copy (mvl_free) of the control form, else of the source
  // form, else an empty text.
  const char* translateForDialog(const char* text, const char* storedSource, char** result);

  uint32_t options() const { return m_options; }
  void setOptions(uint32_t options) { m_options = options; }
  bool keepSource() const { return m_keepSource != 0; }
  void setKeepSource(bool on) { m_keepSource = on ? 1 : 0; }
  bool translatePrompts() const { return m_translatePrompts != 0; }
  void setTranslatePrompts(bool on) { m_translatePrompts = on ? 1 : 0; }
  void setConfirm(bool on) { m_confirm = on ? 1 : 0; }
  void setWarn(bool on) { m_warn = on ? 1 : 0; }
  bool confirm() const { return m_confirm != 0; }
  bool warn() const { return m_warn != 0; }
  bool lastNotFound() const { return m_lastNotFound != 0; }
  void setLastNotFound(bool on) { m_lastNotFound = on ? 1 : 0; }
  // What the dialogs edit: the text as it stands in the drawing, the display text, and the
  // dictionary locations (any length).
  const char* currentText() const { return m_current; }
  MvlTraBuffer& display() { return m_display; }
  std::string& userPath() { return m_userPath; }
  std::string& projectPath() { return m_projectPath; }
  std::string& projectName() { return m_projectName; }
  // The drawing run's count of entities looked at; answers the new count.
  uint32_t visit() { return ++m_visited; }
  uint32_t visited() const { return m_visited; }

 private:
  struct Walk;
  void freeArguments();
  int run(bool online);
  // The text of a message reference into resolution; false when it stays unresolved.
  bool resolveReference(const char* prefix, const char* name, const char* digits, char letter, bool dictionary,
                        bool switchOn, std::string& resolution);
  // A dictionary reference: the entry of the named dictionary of the list must match the current
  // text; its text in the target language, filled with the captures, is the resolution.
  bool resolveDictionaryReference(const char* name, const char* digits, std::string& resolution);

  std::string m_source = "ENU";
  std::string m_target = "ENU";
  const char* m_current = nullptr;
  int32_t m_upperCaseMode = -1;
  MvlTraDictFile* m_dictionaries = nullptr;  // with the dictionaries (not loaded here)
  const char* m_input;
  MvlTraBuffer m_sourceForm;
  MvlTraBuffer m_display;
  MvlTraBuffer* m_control = nullptr;
  uint32_t m_options = 0;
  uint8_t m_referenceStatus = 0;
  uint8_t m_warn = 1;
  int32_t m_counted = 0;
  int32_t m_translated = 0;
  int32_t m_notTranslated = 0;
  MvlTraRuleMap* m_rules = nullptr;  // the replacement rules of a run (with the dictionaries)
  uint8_t m_confirm = 0;
  uint8_t m_keepSource = 0;
  uint8_t m_translatePrompts = 1;
  uint8_t m_lastNotFound = 0;
  uint32_t m_visited = 0;
  std::string m_userPath, m_projectPath, m_projectName;
  uint8_t m_ready = 1;
  MvlTraTextNode* m_arguments = nullptr;
  const MvlFormatArg* m_argumentPointer = nullptr;
  size_t m_argumentCount = 0;
  double m_fitLength;
  int32_t m_markerKind;
  uint8_t m_hasReference = 0;
  uint8_t m_hadMarker = 0;  // the text was a marked text and took no arguments of a call
  uint8_t m_withMarker;
  uint8_t m_online = 0;
  int16_t m_moduleLetter = 0;
};

}  // namespace mvltrans
