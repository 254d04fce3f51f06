#include "win/kvwin_charset.h"

#include <iconv.h>

#include <cerrno>

bool kvwinConvertText(const char* toSet, const char* fromSet, const char* text, size_t bytes, std::string* out) {
  if (!out) return false;
  out->clear();
  if (!toSet || !fromSet || (!text && bytes > 0)) return false;
  iconv_t cd = iconv_open(toSet, fromSet);
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  // iconv takes a non-const input pointer but does not write through it.
  char* in = const_cast<char*>(text);
  size_t inLeft = bytes;
  char buf[1024];
  bool ok = true;
  while (inLeft > 0) {
    char* outp = buf;
    size_t outLeft = sizeof buf;
    size_t r = iconv(cd, &in, &inLeft, &outp, &outLeft);
    out->append(buf, sizeof buf - outLeft);
    // E2BIG: the buffer is full, go on; EILSEQ or EINVAL: the text is not valid (or cut).
    if (r == static_cast<size_t>(-1) && errno != E2BIG) {
      ok = false;
      break;
    }
  }
  iconv_close(cd);
  if (!ok) out->clear();
  return ok;
}
