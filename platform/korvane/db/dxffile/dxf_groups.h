// The line level of ASCII DXF files: group-code/value pairs read from a buffer (with line numbers
// for error messages, CR LF line ends, code-page conversion of older files) and written to a
// buffer (reals in round-trip precision, texts made safe for the line structure: a line feed or
// carriage return inside a text is written as ^J or ^M, the format's caret codes, and read
// back as the character; other carets stay as they are).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// How a group code's value is spelled in a file. This is the file's syntax (a point is three
// groups 10/20/30 there), not how a result buffer stores the value (see kvutCodeKind).
enum class KvDxfValueType { Text, Real, Int16, Int32, Int64, Bool, Binary, Handle, Invalid };
KvDxfValueType kvDxfValueType(int code);

// The longest line a file may have, without its line end: 1 MiB, far above any group value a
// drawing holds (texts are written in pieces of a few hundred bytes, binary data in lines of 254
// hexadecimal digits), so that a damaged or hostile file cannot make one line take the memory. A
// longer line fails the reading with "line N too long".
constexpr size_t kKvDxfMaxLineLength = size_t{1} << 20;

// One group as read: the value is the raw line (without its line end) inside the reader's buffer.
struct KvDxfGroup {
  int code = 0;
  std::string_view raw;
  size_t line = 0;  // line number of the code line (the value is on line + 1)
};

class KvDxfGroupReader {
 public:
  // Fills buf with up to n further bytes of the file; 0 at its end.
  using Source = std::function<size_t(char* buf, size_t n)>;

  // Takes the file's bytes. A UTF-8 byte-order mark is skipped.
  explicit KvDxfGroupReader(std::string data);
  // Reads the file from a source as it goes, a piece at a time, so that the file's text is
  // never whole in memory. A group's value (raw) then stays valid until the second call of
  // next() after the one that gave it (pushBack and the coordinates of a point need no more).
  explicit KvDxfGroupReader(Source source);

  // The next group (comments, code 999, are skipped). False at the end of the data or on a
  // malformed code line; error() tells which.
  bool next(KvDxfGroup& g);
  // Makes the group last read come again from next() (one group of look-back).
  void pushBack();
  bool failed() const { return !m_error.empty(); }
  const std::string& error() const { return m_error; }
  // Records an error about the group (its value line), "line N: what"; the first error stays.
  bool fail(const KvDxfGroup& g, const std::string& what);
  bool failAtLine(size_t line, const std::string& what);
  // The line number just past the data read so far (for "unexpected end of file" messages).
  size_t currentLine() const { return m_line; }

  // Text encoding of the file: files before AC1021 are in the code page that $DWGCODEPAGE
  // names and may carry \U+XXXX escapes; later files are UTF-8. Texts in a code page that is
  // not known, and bytes that are not UTF-8 where UTF-8 is due, are read as Windows-1252; the
  // first such text leaves a warning (one for the whole file).
  void setVersion(std::string_view acadver);
  void setCodePage(std::string_view dwgcodepage);
  const std::string& encodingWarning() const { return m_encodingWarning; }

  // Value conversions; on a malformed value they record a line-numbered error and answer false.
  bool real(const KvDxfGroup& g, double& out);
  bool int16(const KvDxfGroup& g, int16_t& out);
  bool int32(const KvDxfGroup& g, int32_t& out);
  bool int64(const KvDxfGroup& g, int64_t& out);
  bool handle(const KvDxfGroup& g, uint64_t& out);  // hexadecimal
  bool binary(const KvDxfGroup& g, std::string& out);  // hexadecimal chunk, appended
  // The text value as UTF-8 (converted from the file's code page, escapes decoded).
  std::string text(const KvDxfGroup& g);
  // True when the text value is its raw line as it stands (nothing to convert or decode, the
  // case of nearly every text): then `out` is the raw value.
  bool plainText(const KvDxfGroup& g, std::string_view& out) const;
  // A structural keyword (section and entity names): the value with blanks trimmed.
  static std::string_view keyword(const KvDxfGroup& g) {
    const std::string_view r = g.raw;
    if (!r.empty() && r.front() != ' ' && r.front() != '\t' && r.back() != ' ' && r.back() != '\t') return r;
    return trimmedKeyword(r);
  }
  // The keyword as a text to keep (type and variable names, handle texts): UTF-8, read as
  // Windows-1252 when it is not.
  std::string word(const KvDxfGroup& g);

 private:
  std::string m_data;
  size_t m_pos = 0;
  Source m_source;                    // empty: m_data is all there is
  std::vector<std::string> m_retired;  // pieces groups of the last read may point into
  std::string m_spare;                 // a retired piece's buffer, for the next piece
  bool refill();
  bool atEnd();
  size_t m_line = 1;
  KvDxfGroup m_last;
  bool m_pushed = false;
  bool m_haveLast = false;
  std::string m_error;
  bool m_legacy = false;        // before AC1021
  std::string m_codePage;       // the code page the file names (for the warning)
  std::string m_iconvName;      // iconv name of the code page, empty: UTF-8
  bool m_codePageUnknown = false;  // the named code page cannot be converted
  void* m_iconv = nullptr;      // iconv_t for m_iconvName, opened on first need
  std::string m_encodingWarning;
  bool readLine(std::string_view& line);
  static std::string_view trimmedKeyword(std::string_view raw);
  // next() for the groups its quick reading leaves (comments, other forms of code lines, a
  // line that goes on in the next piece, the end, anything wrong).
  bool nextByLines(KvDxfGroup& g);
  // next() when its quick path does not apply: a group pushed back, pieces to retire, an error.
  bool nextSlow(KvDxfGroup& g);
  bool nextOdd(KvDxfGroup& g);  // code lines of other forms than writers' usual one
  bool take(KvDxfGroup& g, unsigned code, const char* valueLine);
  bool invalidReal(const KvDxfGroup& g);
  bool realOtherwise(const KvDxfGroup& g, double& out);  // any spelling but the short decimal
  bool tooLong();  // fails with "line N too long"
  std::string fromCodePage(std::string_view raw);
  std::string asUtf8(std::string_view raw);

 public:
  ~KvDxfGroupReader();
  KvDxfGroupReader(const KvDxfGroupReader&) = delete;
  KvDxfGroupReader& operator=(const KvDxfGroupReader&) = delete;
};

class KvDxfGroupWriter {
 public:
  // With legacyText, texts are written as files before AC1021 spell them: in Windows-1252
  // (the code page the writer declares) and \U+XXXX for characters outside it; otherwise
  // texts are written as UTF-8.
  explicit KvDxfGroupWriter(bool legacyText) : m_escapes(legacyText) {}

  void text(int code, std::string_view value);
  // A subclass marker (group 100) in the file's spelling: the file's prefix, then the rest of
  // the host's name (the text after its own prefix).
  void subclassMarker(std::string_view rest);
  void real(int code, double value);
  // An angle the file keeps in degrees, given in radians: written as the shortest degrees that
  // read back (kvDxfRadians) as the same radians, so that 90 read stays 90 written, not
  // 90.00000000000001; the nearest degrees for the few radians no degrees read back as.
  void degrees(int code, double radians);
  void integer(int code, int64_t value);
  void handle(int code, uint64_t value);
  // Writes the bytes as hexadecimal chunks of group `code`, at most 127 bytes a line.
  void binary(int code, std::string_view bytes);
  // The value exactly as given (already in file form: numbers, handles, hex chunks).
  void raw(int code, std::string_view value);

  // The length of the text written so far.
  size_t size() const { return m_buf.size() + m_staged; }
  // The text written so far.
  std::string& buffer() {
    drain();
    return m_buf;
  }

 private:
  void codeLine(int code);
  // Groups are put together in a small staging area, which goes to the buffer when it is full
  // or the buffer is asked for: a group is a few stores, not three appends to a string.
  static constexpr size_t kStage = 8192;
  // Room for n more bytes (at most kStage) at the end of the staged text.
  char* room(size_t n) {
    if (kStage - m_staged < n) drain();
    return m_stage + m_staged;
  }
  void put(const char* p, size_t n);
  void drain() {
    m_buf.append(m_stage, m_staged);
    m_staged = 0;
  }
  std::string m_buf;
  bool m_escapes;
  // The degrees of angles written before, by the bits of their radians (a drawing's angles
  // repeat, and finding the degrees takes a few conversions); every slot starts as 0.
  struct Angle {
    uint64_t radians = 0;
    double degrees = 0;
  };
  Angle m_angles[64];
  // The texts of reals written before, by the bits of their values (a drawing's coordinates
  // and sizes repeat; formatting one takes a few dozen steps); size 0: an empty slot. The table
  // starts small (a writer of a few groups) and grows, emptied, while most values miss, up to a
  // size that holds the different values of a large drawing.
  static constexpr int kFirstRealBits = 8, kMostRealBits = 15;
  struct RealText {
    uint64_t bits = 0;
    uint8_t size = 0;
    char text[23];
  };
  std::unique_ptr<RealText[]> m_reals;
  int m_realBits = 0;
  size_t m_realMisses = 0;
  // An empty table of 2^bits slots.
  void growReals(int bits);
  size_t m_staged = 0;
  char m_stage[kStage];
};

// Shortest text that reads back as exactly the same double ("1.0" rather than "1").
std::string kvDxfFormatReal(double value);
// The radians of an angle a file keeps in degrees.
double kvDxfRadians(double degrees);

// A file replaced atomically: the data goes to a temporary file beside it, which commit()
// flushes and renames over it. Until then (and when anything fails) the previous file is left
// as it was; a temporary file not committed is removed. A symbolic link is followed: the file it
// names is replaced (the temporary file is made beside that file) and the link stays. A file
// that is there keeps its permissions, and its owner and group as far as the process may give
// them; one the process may not write, or that is no regular file, is refused, as writing it in
// place would be. The temporary file is hidden and named after the file (".NAME.korv-" and six
// characters; a name too long for that is cut and marked with a hash), locked while it is
// written; opening removes the temporary files of the same file that earlier saves of this user
// left when they were killed (not another user's, not one a running save holds).
class KvDxfAtomicFile {
 public:
  KvDxfAtomicFile() = default;
  ~KvDxfAtomicFile();
  KvDxfAtomicFile(const KvDxfAtomicFile&) = delete;
  KvDxfAtomicFile& operator=(const KvDxfAtomicFile&) = delete;
  // Whether a file at path could be written so: false with the reason. Nothing is left behind.
  static bool check(const std::string& path, std::string& error);
  // Creates the temporary file; false with a message when it cannot be.
  bool open(const std::string& path, std::string& error);
  // Appends data; false once a write failed (commit then tells why).
  bool write(std::string_view data);
  // Flushes, gives the file the old one's permissions (the usual ones for a new file) and
  // renames it over the file; false with a message when anything failed.
  bool commit(std::string& error);

 private:
  std::string m_path, m_target, m_temp;
  bool m_hadOld = false;
  unsigned m_oldMode = 0;
  long m_oldUid = -1, m_oldGid = -1;
  int m_fd = -1;
  int m_errno = 0;  // of the first failure
};

// Writes data to path atomically (see KvDxfAtomicFile). False with a message when anything
// fails; the previous file is then left as it was.
bool kvDxfWriteFileAtomic(const std::string& path, std::string_view data, std::string& error);
// Reads a whole file; false with a message when it cannot be read.
bool kvDxfReadFile(const std::string& path, std::string& data, std::string& error);
