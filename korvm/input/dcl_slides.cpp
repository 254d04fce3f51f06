// Slides in dialogs: the reader of slide files and libraries, the library cache, the colour
// scheme and the frames drawn around the pictures.
#include "korvm/input/dialogs.h"

#include <strings.h>

#include <cstring>
#include <fstream>
#include <iterator>

#include "korvane/db/resbuf.h"
#include "korvane/ed/kved_modules.h"
#include "mavren/cfg/mvl_cfg.h"

namespace korv_slides {
namespace {

constexpr char kSlideId[] = "Korvane Slide";            // 13 characters
constexpr char kLibraryId[] = "Korvane Slide Library 1.0";  // 25 characters
constexpr size_t kHeaderSize = 31;  // id 17, type 1, level 1, width 2, height 2, aspect 4, fill 2, test 2
constexpr size_t kLibraryHeader = 32;
// A directory entry is 32 bytes of name followed by a 4-byte offset, lowest byte first.
constexpr size_t kEntrySize = 36;
constexpr size_t kMaxEntries = 2048;

// Reads the bytes of a slide with the byte order its test word gives.
class Cursor {
 public:
  // The bytes are borrowed, so they must outlive the cursor.
  Cursor(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  // The reading methods do no checks of their own, so call this before them. The subtraction is
  // unsigned and holds only while pos_ has not passed size_.
  bool left(size_t n) const { return size_ - pos_ >= n; }
  bool atEnd() const { return pos_ >= size_; }
  void skip(size_t n) { pos_ += n; }
  // Low byte first unless swap_ is set: the bytes 34 12 give 0x1234, or 0x3412 when swapped.
  uint16_t word() {
    uint16_t lo = data_[pos_], hi = data_[pos_ + 1];
    pos_ += 2;
    return swap_ ? static_cast<uint16_t>((lo << 8) | hi) : static_cast<uint16_t>(lo | (hi << 8));
  }
  int8_t signedByte() { return static_cast<int8_t>(data_[pos_++]); }
  void setSwap(bool swap) { swap_ = swap; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
  bool swap_ = false;
};

// Cut toward zero; a point far outside any image (a huge box) stays at a pixel far outside.
int toPixel(float f) {
  constexpr float kFar = 1.0e8f;
  // The negated test also catches NaN, which every comparison rejects. Converting NaN or a value
  // beyond the int range would be undefined.
  if (!(f > -kFar)) return -100000000;
  if (!(f < kFar)) return 100000000;
  return static_cast<int>(f);
}

// Maps slide points into the box and hands draws on, joining runs of short draws into one.
class Pen {
 public:
  // Width and height must not be zero; readSlide checks that. Without fit the smaller scale serves
  // both axes and the rest is split into margins: a 200 x 100 slide in a box of 100 x 100 gets
  // scale 0.5, offX_ 0 and offY_ 25. View and out are kept as references and must outlive the pen.
  Pen(const SlideView& view, int width, int height, std::vector<SlideDraw>& out) : view_(view), out_(out) {
    float boxW = static_cast<float>(view.x1 - view.x0), boxH = static_cast<float>(view.y1 - view.y0);
    sx_ = boxW / static_cast<float>(width);
    sy_ = boxH / static_cast<float>(height);
    if (!view.fit) {
      float s = sx_ < sy_ ? sx_ : sy_;
      offX_ = (boxW - static_cast<float>(width) * s) / 2.0f;
      offY_ = (boxH - static_cast<float>(height) * s) / 2.0f;
      sx_ = sy_ = s;
    }
    boxH_ = boxH;
  }
  // A pending draw is not flushed here; it carries the colour it was made with in pendColour_. The
  // mask keeps the index inside the 256 entries of the remap table.
  void colour(int slideColour) {
    switch (view_.colour) {
      case SlideView::Colour::own: colour_ = slideColour; break;
      case SlideView::Colour::remapped: colour_ = view_.remap ? view_.remap[slideColour & 0xFF] : slideColour; break;
      case SlideView::Colour::fixed: colour_ = view_.fixedColour; break;
    }
  }
  void moveTo(int x, int y) {
    int mx, my;
    map(x, y, mx, my);
    if (mx == penX_ && my == penY_) return;  // a chain goes on from the pen: the pending end may grow
    // Must come before the pen is set, since flush() starts the pending draw at the old pen
    // position and then moves the pen itself.
    flush();
    penX_ = mx;
    penY_ = my;
  }
  // A draw to the same pixel or to a direct neighbour (squared distance 0 or 1) only becomes
  // pending, and the pen stays. From (10,10), a draw to (11,10) waits; a following one to (12,10)
  // has squared distance 4 and goes out as a single draw from (10,10) to (12,10). A diagonal step
  // has distance 2 and goes out at once.
  void drawTo(int x, int y) {
    int mx, my;
    map(x, y, mx, my);
    long ddx = mx - penX_, ddy = my - penY_;
    if (ddx * ddx + ddy * ddy < 2) {
      pending_ = true;
      pendX_ = mx;
      pendY_ = my;
      pendColour_ = colour_;
      return;
    }
    out_.push_back({penX_, penY_, mx, my, colour_});
    penX_ = mx;
    penY_ = my;
    pending_ = false;
  }
  void flush() {
    if (!pending_) return;
    out_.push_back({penX_, penY_, pendX_, pendY_, pendColour_});
    penX_ = pendX_;
    penY_ = pendY_;
    pending_ = false;
  }

 private:
  // Slide y grows upward and image y downward, hence the subtraction. In the 200 x 100 example
  // with the box at 0, slide y 0 lands at 75 and y 100 at 25. The shift dx, dy is added after
  // rounding, so it moves the picture by whole pixels without changing its shape.
  void map(int x, int y, int& mx, int& my) const {
    float fx = static_cast<float>(view_.x0) + offX_ + static_cast<float>(x) * sx_;
    float fy = static_cast<float>(view_.y0) + boxH_ - offY_ - static_cast<float>(y) * sy_;
    mx = toPixel(fx) + view_.dx;
    my = toPixel(fy) + view_.dy;
  }
  const SlideView& view_;
  std::vector<SlideDraw>& out_;
  float sx_ = 1, sy_ = 1, offX_ = 0, offY_ = 0, boxH_ = 0;
  int colour_ = 7;
  int penX_ = 0, penY_ = 0;
  bool pending_ = false;
  int pendX_ = 0, pendY_ = 0, pendColour_ = 7;
};

int16_t asSigned(uint16_t w) { return static_cast<int16_t>(w); }

}  // namespace

// Appends to out without clearing it. On a false result for a damaged record the draws read so far
// stay in out, and the caller may still show them.
bool readSlide(const uint8_t* data, size_t size, const SlideView& view, std::vector<SlideDraw>& out) {
  if (!data || size < kHeaderSize || std::memcmp(data, kSlideId, 13) != 0) return false;
  Cursor c(data, size);
  c.skip(19);
  uint16_t width = c.word(), height = c.word();
  c.skip(6);  // aspect ratio, hardware fill
  uint16_t test = c.word();
  // Any value but 0x1234 is taken to mean the other byte order. Width and height were read before
  // this was known, so they are swapped by hand: the bytes 02 80 were read as 0x8002 and become
  // 0x0280, which is 640.
  if (test != 0x1234) {
    c.setSwap(true);
    width = static_cast<uint16_t>((width << 8) | (width >> 8));
    height = static_cast<uint16_t>((height << 8) | (height >> 8));
  }
  if (width == 0 || height == 0) return false;
  Pen pen(view, width, height, out);
  pen.colour(7);
  int lastX = 0, lastY = 0;
  int polygonLeft = 0, firstX = 0, firstY = 0, polygonCount = 0;
  bool ok = true;
  while (!c.atEnd()) {
    if (!c.left(2)) { ok = false; break; }
    uint16_t w = c.word();
    unsigned kind = w >> 8;
    // High bytes 0xFB to 0xFF mark the special records; any smaller word is itself the first x
    // coordinate of a full vector.
    if (w < 0xFB00) {
      if (!c.left(6)) { ok = false; break; }
      // The declarators are initialised from left to right, so the words are taken in file order.
      int fx = asSigned(w), fy = asSigned(c.word()), tx = asSigned(c.word()), ty = asSigned(c.word());
      if (polygonLeft) { ok = false; break; }
      // Drawn from the second point to the first, so that the pen ends on the first one. That
      // point becomes the last point, from which a following 0xFE record draws on without a move.
      pen.moveTo(tx, ty);
      pen.drawTo(fx, fy);
      lastX = fx;
      lastY = fy;
    } else if (kind == 0xFB) {
      if (!c.left(3) || polygonLeft) { ok = false; break; }
      // The first offset sits in the low byte of the record word. Both ends are relative to the
      // old last point, so lastX and lastY change only after the move: with last (100,50) and
      // offsets 3, -2, 0, 0 the line runs from (100,50) to (103,48).
      int fdx = static_cast<int8_t>(w & 0xFF), fdy = c.signedByte(), tdx = c.signedByte(), tdy = c.signedByte();
      int fx = lastX + fdx, fy = lastY + fdy;
      pen.moveTo(lastX + tdx, lastY + tdy);
      pen.drawTo(fx, fy);
      lastX = fx;
      lastY = fy;
    } else if (kind == 0xFC) {
      // Bytes after the end record are ignored. This matters for library slides, whose buffer runs
      // on to the end of the library.
      break;
    } else if (kind == 0xFD) {
      if (!c.left(4)) { ok = false; break; }
      int x = asSigned(c.word()), y = asSigned(c.word());
      if (polygonLeft == 0) {
        // A polygon starts with its count and a negative word.
        if (y >= 0 || x <= 0) { ok = false; break; }
        // From here until the count is used up only 0xFD records may follow; the other drawing and
        // colour records fail while polygonLeft is not zero.
        polygonLeft = polygonCount = x;
        continue;
      }
      if (polygonLeft == polygonCount) {
        firstX = x;
        firstY = y;
        pen.moveTo(x, y);
      } else {
        pen.drawTo(x, y);
      }
      // The last vertex also draws the closing edge: a count of 3 gives one move, two draws and
      // the edge back to the first vertex.
      if (--polygonLeft == 0) pen.drawTo(firstX, firstY);
    } else if (kind == 0xFE) {
      if (!c.left(1) || polygonLeft) { ok = false; break; }
      int dx = static_cast<int8_t>(w & 0xFF), dy = c.signedByte();
      lastX += dx;
      lastY += dy;
      pen.drawTo(lastX, lastY);
    } else {  // 0xFF: colour
      if (polygonLeft) { ok = false; break; }
      pen.colour(w & 0xFF);
    }
  }
  if (polygonLeft) ok = false;  // the polygon's count runs past its records
  // Runs after a failure too; without it a short draw still pending at the end would be lost.
  pen.flush();
  return ok;
}

// On false, out may hold the entries read before the bad one, so the caller should drop it. A
// directory that fills all kMaxEntries entries needs no empty name at its end.
bool readLibraryDirectory(const uint8_t* data, size_t size, std::vector<LibraryEntry>& out) {
  out.clear();
  if (!data || size < kLibraryHeader || std::memcmp(data, kLibraryId, 25) != 0) return false;
  size_t pos = kLibraryHeader;
  for (size_t n = 0; n < kMaxEntries; ++n) {
    if (size - pos < 1) return false;
    if (data[pos] == 0) break;  // an empty name ends the directory
    if (size - pos < kEntrySize) return false;
    const char* name = reinterpret_cast<const char*>(data + pos);
    // A name may fill its 32 bytes without a terminating zero, so the length is bounded.
    size_t len = strnlen(name, 32);
    uint32_t offset = static_cast<uint32_t>(data[pos + 32]) | (static_cast<uint32_t>(data[pos + 33]) << 8) |
                      (static_cast<uint32_t>(data[pos + 34]) << 16) | (static_cast<uint32_t>(data[pos + 35]) << 24);
    // Guarantees that an entry has at least one byte, and that fromLibrary can add the offset to
    // the start of the bytes without leaving them.
    if (offset >= size) return false;
    out.push_back({std::string(name, len), offset});
    pos += kEntrySize;
  }
  return true;
}

}  // namespace korv_slides

namespace {

using korv_slides::LibraryEntry;
using korv_slides::SlideDraw;
using korv_slides::SlideView;

struct Scheme {
  short dclColFg = -18, dark3 = 250, dark2 = 251, dark1 = 252, medium = 253, light1 = 254, light2 = 255,
        selected = 253, sldColBg = 0, hlColSel = 7, crossCol = 1;
  // Starts as the identity; the configuration can replace only entries 1 to 7.
  short remap[256];
  bool read = false;
  Scheme() {
    for (int i = 0; i < 256; ++i) remap[i] = static_cast<short>(i);
  }
};

// One scheme for the whole process. It is always overwritten in place, so references to it stay
// valid across a new read.
Scheme& scheme() {
  static Scheme s;
  return s;
}

// The one open library: its name, its bytes and its directory.
struct LibraryCache {
  std::string name;
  std::vector<uint8_t> bytes;
  std::vector<LibraryEntry> directory;
};

LibraryCache& cache() {
  static LibraryCache c;
  return c;
}

// Frees the bytes and the directory; pointers to directory entries are invalid afterwards.
void clearCache() {
  cache() = LibraryCache{};
}

constexpr size_t kMaxFile = 64u << 20;  // a slide or library beyond this is not read

// The whole file, or false when it cannot be opened or is too large.
bool readFile(const std::string& path, std::vector<uint8_t>& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  in.seekg(0, std::ios::end);
  std::streamoff size = in.tellg();
  // tellg gives -1 on failure, which is refused here before the size is used.
  if (size < 0 || static_cast<uint64_t>(size) > kMaxFile) return false;
  in.seekg(0);
  out.resize(static_cast<size_t>(size));
  // An empty file counts as read; the header checks of the slide and library readers then refuse
  // it.
  if (size > 0 && !in.read(reinterpret_cast<char*>(out.data()), size)) return false;
  return true;
}

bool hasDir(const std::string& s) { return s.find('/') != std::string::npos; }

// A name with a folder is taken as it stands, any other is looked up by kvedFindFile. An empty
// result means not found, and both callers test for it.
std::string found(const std::string& name) {
  if (hasDir(name)) return name;
  char result[1024];
  if (kvedFindFile(name.c_str(), result, sizeof result) != RTNORM) return "";
  return result;
}

// The kinds of failure matter to the group library in search(): cannotOpen and noEntry fall back
// to the plain file, badHeader ends the search.
enum class Lib { ok, cannotOpen, badHeader, noEntry };

// Finds an entry of a library through the cache; the slide's bytes (offset to end) into out.
Lib fromLibrary(const std::string& library, const std::string& entry, std::vector<uint8_t>& out) {
  LibraryCache& c = cache();
  // The key is the name as asked for, not the path found, compared without case. A library changed
  // on disk is therefore not noticed until the cache is cleared.
  if (c.name.empty() || strcasecmp(c.name.c_str(), library.c_str()) != 0) {
    clearCache();
    std::string path = found(library);
    std::vector<uint8_t> bytes;
    if (path.empty() || !readFile(path, bytes)) return Lib::cannotOpen;
    std::vector<LibraryEntry> directory;
    if (!korv_slides::readLibraryDirectory(bytes.data(), bytes.size(), directory)) return Lib::badHeader;
    // The cache is filled only once the directory has been read whole, so a failed load leaves it
    // empty rather than half set.
    c.name = library;
    c.bytes = std::move(bytes);
    c.directory = std::move(directory);
  }
  const LibraryEntry* hit = nullptr;
  for (const LibraryEntry& e : c.directory)
    if (strcasecmp(e.name.c_str(), entry.c_str()) == 0) hit = &e;  // the last entry of a name wins
  if (!hit) return Lib::noEntry;
  // A copy, so the slide's bytes survive a later clearing of the cache.
  out.assign(c.bytes.begin() + hit->offset, c.bytes.end());
  return Lib::ok;
}

// True for three-letter extensions beginning with "sl" in any case, such as .sld or .slb. A dot in
// a folder name does not count.
bool slExtension(const std::string& s) {
  size_t dot = s.find_last_of('.');
  size_t slash = s.find_last_of('/');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return false;
  return s.size() - dot - 1 == 3 && strncasecmp(s.c_str() + dot + 1, "sl", 2) == 0;
}

// One pass of the search. 1 found, 0 not found (a plain file that cannot be opened), -1 failed.
int search(std::string spec, std::vector<uint8_t>& out) {
  for (char& ch : spec)
    if (ch == '\\') ch = '/';
  size_t slash = spec.find_last_of('/');
  // Searched from the last slash on, so a parenthesis in a folder name is not taken for an entry.
  // "lib(door)" means entry "door" of "lib.slb"; without the closing parenthesis the rest of the
  // text is the entry. A failure gives -1, which rules out the retry in locate().
  size_t paren = spec.find('(', slash == std::string::npos ? 0 : slash);
  if (paren != std::string::npos) {
    size_t close = spec.find(')', paren);
    std::string entry = spec.substr(paren + 1, close == std::string::npos ? std::string::npos : close - paren - 1);
    return fromLibrary(spec.substr(0, paren) + ".slb", entry, out) == Lib::ok ? 1 : -1;
  }
  if (!slExtension(spec)) spec += ".sld";
  slash = spec.find_last_of('/');
  if (slash != std::string::npos) {
    std::string dir = spec.substr(0, slash);
    size_t inner = dir.find_last_of('/');
    if (inner != std::string::npos) {
      // A folder may hold a library named after itself, tried before the plain file:
      // "a/icons/x.sld" looks for entry "x.sld" in "a/icons/icons.slg". The entry name keeps its
      // extension. With a single folder and no slash before it, as in "icons/x.sld", this step is
      // skipped.
      std::string group = dir + "/" + dir.substr(inner + 1) + ".slg";
      switch (fromLibrary(group, spec.substr(slash + 1), out)) {
        case Lib::ok: return 1;
        case Lib::badHeader: return -1;
        default: break;
      }
    }
    if (cache().name.size()) clearCache();  // opening another file closes the library
    return readFile(spec, out) ? 1 : 0;
  }
  std::string path = found(spec);
  clearCache();
  return !path.empty() && readFile(path, out) ? 1 : 0;
}

// The slide's bytes, with the one retry of a plain file under a slide file's name.
bool locate(const std::string& spec, bool retry, std::vector<uint8_t>& out) {
  int r = search(spec, out);
  if (r != 0) return r == 1;
  if (!retry) return false;
  // A name without a dot already got ".sld" in search(), and one ending in ".sld" was tried as it
  // is, so neither is worth a second pass. "door.slb" is tried again as "door.sld".
  size_t dot = spec.find_last_of('.');
  if (dot == std::string::npos) return false;
  if (spec.size() >= 4 && strcasecmp(spec.c_str() + spec.size() - 4, ".sld") == 0) return false;
  std::string again = spec;
  if (spec.size() - dot - 1 == 3 && strncasecmp(spec.c_str() + dot + 1, "sl", 2) == 0)
    again.back() = 'd';
  else
    again += ".sld";
  return search(again, out) == 1;
}

// Both corners belong to the area, hence the + 1: 0 to 7 is 8 pixels. A box turned inside out
// draws nothing.
void fill(int x0, int y0, int x1, int y1, int colour) {
  if (x1 < x0 || y1 < y0) return;
  kds_fill_image(x0, y0, x1 - x0 + 1, y1 - y0 + 1, colour);
}

// Draws whatever was read even when the slide is damaged; only the result tells.
bool drawPicture(const std::vector<uint8_t>& bytes, const SlideView& view) {
  std::vector<SlideDraw> draws;
  bool ok = korv_slides::readSlide(bytes.data(), bytes.size(), view, draws);
  for (const SlideDraw& d : draws) kds_vector_image(d.x1, d.y1, d.x2, d.y2, d.colour);
  return ok;
}

}  // namespace

extern "C" {

void mvl_dclreadcfg(int force) {
  Scheme& s = scheme();
  if (s.read && !force) return;
  // Read anew from the defaults: a key the configuration no longer has is not left at the value
  // an earlier configuration gave it.
  s = Scheme();
  // Set after the reset, which clears it, and before the section is looked up, so a missing
  // section is not searched for again until a forced read.
  s.read = true;
  MvlCfgObject* section = mvl_cfggetat(nullptr, "mvl@dialog");
  if (!section) return;
  struct Key {
    const char* name;
    short* value;
  } keys[] = {{"DCLCOLFG", &s.dclColFg}, {"3DDARK3", &s.dark3},       {"3DDARK2", &s.dark2},
              {"3DDARK1", &s.dark1},     {"3DMEDIUM", &s.medium},     {"3DLIGHT1", &s.light1},
              {"3DLIGHT2", &s.light2},   {"3DSELECTED", &s.selected}, {"SLDCOLBG", &s.sldColBg},
              {"HLCOLSEL", &s.hlColSel}, {"CROSSCOL", &s.crossCol}};
  for (const Key& k : keys)
    if (const int16_t* v = static_cast<const int16_t*>(mvl_cfgget(section, k.name))) *k.value = *v;
  MvlCfgObject* remap = mvl_cfggetat(section, "3DREMAP");
  if (!remap) return;
  for (int i = 1; i <= 7; ++i) {
    char key[2] = {static_cast<char>('0' + i), 0};
    if (const int16_t* v = static_cast<const int16_t*>(mvl_cfgget(remap, key))) s.remap[i] = *v;
  }
}

// The first colour takes the top and left edges, the second the bottom and right. Swapping the two
// turns a raised frame into a sunken one.
void mvl_dcl_square(int x0, int y0, int x1, int y1, int colour1, int colour2) {
  kds_vector_image(x0, y0, x1, y0, colour1);
  kds_vector_image(x0, y0, x0, y1, colour1);
  kds_vector_image(x0, y1, x1, y1, colour2);
  kds_vector_image(x1, y0, x1, y1, colour2);
}

// Each letter in style switches on one feature, in any order. A null file draws only the frame and
// background and gives 1; an empty name draws nothing but clears the library cache and reads the
// configuration anew. Exceptions end here as 0, so none leaves through the C interface.
int mvl_dclshowslide(const char* file, int x0, int y0, int x1, int y1, const char* style) {
  try {
    mvl_dclreadcfg(0);
    if (file && !*file) {
      clearCache();
      mvl_dclreadcfg(1);
      return 1;
    }
    const std::string st = style ? style : "";
    auto has = [&](char letter) { return st.find(letter) != std::string::npos; };
    std::vector<uint8_t> bytes;
    bool picture = file && locate(file, !has('x'), bytes);
    // With 'x' nothing is drawn: the answer only tells whether the slide's bytes were found, and
    // under exactly the given name, since the retry is off.
    if (has('x')) return picture ? 1 : 0;
    const Scheme& s = scheme();
    const bool pressed = has('i');
    if (has('s')) {  // the shadow takes two pixels at the right and the bottom
      fill(x0 + 2, y1 - 1, x1, y1, s.dark3);
      fill(x1 - 1, y0 + 2, x1, y1, s.dark3);
      // Everything below works in the smaller box, so the frame and picture leave the shadow
      // uncovered.
      x1 -= 2;
      y1 -= 2;
    }
    SlideView view;
    view.remap = s.remap;
    int inset = 0;
    if (has('3')) {
      if (!has('o')) fill(x0, y0, x1, y1, pressed && picture ? s.selected : s.medium);
      mvl_dcl_square(x0, y0, x1, y1, -15, -15);
      mvl_dcl_square(x0 + 1, y0 + 1, x1 - 1, y1 - 1, s.dclColFg, s.dclColFg);
      if (pressed) {
        mvl_dcl_square(x0 + 2, y0 + 2, x1 - 2, y1 - 2, s.dark3, s.light2);
        mvl_dcl_square(x0 + 3, y0 + 3, x1 - 3, y1 - 3, s.dark2, s.light1);
      } else {
        mvl_dcl_square(x0 + 2, y0 + 2, x1 - 2, y1 - 2, s.light2, s.dark3);
        mvl_dcl_square(x0 + 3, y0 + 3, x1 - 3, y1 - 3, s.light1, s.dark2);
      }
      // The four nested frames take pixels 0 to 3 from the edge, and one more is left free. With
      // 'c' the sunken border goes on that free pixel, 4, around the fill starting at 5, and the
      // picture then starts at 6.
      inset = 5;
      if (has('c')) {
        fill(x0 + inset, y0 + inset, x1 - inset, y1 - inset, s.sldColBg);
        mvl_dcl_square(x0 + inset - 1, y0 + inset - 1, x1 - inset + 1, y1 - inset + 1, s.dark2, s.light1);
        inset += 1;
      }
      if (has('t')) {  // check box: a cross when pressed
        // The mark is 8 x 8 pixels near the lower left corner: with y1 = 40 it covers rows 28 to
        // 35.
        int bx = x0 + 4, by = y1 - 12;
        fill(bx, by, bx + 7, by + 7, s.sldColBg);
        mvl_dcl_square(bx, by, bx + 7, by + 7, s.dark2, s.light1);
        if (pressed) {
          kds_vector_image(bx + 2, by + 2, bx + 5, by + 5, s.crossCol);
          kds_vector_image(bx + 2, by + 5, bx + 5, by + 2, s.crossCol);
        }
      }
      if (has('r')) {  // radio mark: a dot when pressed
        int bx = x0 + 4, by = y1 - 12;
        mvl_dcl_square(bx, by, bx + 7, by + 7, s.dark2, s.light1);
        if (pressed) fill(bx + 3, by + 3, bx + 4, by + 4, s.crossCol);
      }
      view.colour = has('c') ? SlideView::Colour::own : SlideView::Colour::remapped;
    } else {
      if (has('e')) fill(x0, y0, x1, y1, pressed ? s.medium : s.sldColBg);
      view.colour = has('m') ? SlideView::Colour::remapped : SlideView::Colour::own;
    }
    view.x0 = x0 + inset;
    view.y0 = y0 + inset;
    view.x1 = x1 - inset;
    view.y1 = y1 - inset;
    view.fit = has('f');
    // A pressed button shows its picture two pixels further right and down, at unchanged size.
    if (has('3') && pressed) view.dx = view.dy = 2;
    // Stays true when the picture was found but the box has no room inside the frame, so that case
    // still gives 1.
    bool ok = picture;
    if (picture && view.x1 > view.x0 && view.y1 > view.y0) {
      if (has('d')) {  // embossed: once offset in the light colour, then in the disabled colour
        SlideView light = view;
        light.colour = SlideView::Colour::fixed;
        light.fixedColour = s.light2;
        light.dx += 1;
        light.dy += 1;
        // The light copy must come first, so that the second pass covers it and leaves only its
        // offset edge visible. Its result can be dropped because the second pass reads the same
        // bytes.
        drawPicture(bytes, light);
        view.colour = SlideView::Colour::fixed;
        view.fixedColour = s.dark1;
      }
      ok = drawPicture(bytes, view);
    }
    for (int i = 0; i < 32; ++i) kds_vector_image(-1, -1, -1, -1, -15);
    if (!file) return 1;
    return ok ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

void mvldial_dia(kds_hdlg dialog) {
  try {
    short w = 0, h = 0;
    if (kds_dimensions_tile(dialog, "mvldia", &w, &h) == RTNORM) {
      const char* slb = static_cast<const char*>(mvl_cfgget(nullptr, "mvl@paths@slbpath"));
      std::string path = slb ? slb : "";
      // An empty path adds no slash, so the bare file name is looked up by kvedFindFile instead of
      // in the root folder.
      if (!path.empty() && path.back() != '/' && path.back() != '\\') path += '/';
      kds_start_image(dialog, "mvldia");
      // Catches its own exceptions, so kds_end_image is reached once the image has been started.
      mvl_dclshowslide((path + "mvleck.sld").c_str(), 0, 0, 2 * w, 2 * h, "");
      kds_end_image();
    }
    // Done whether or not the image tile could be measured.
    kds_mode_tile(dialog, "error", KDS_MODE_FLIP);
  } catch (...) {
  }
}

}  // extern "C"
