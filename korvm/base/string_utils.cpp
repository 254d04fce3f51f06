// Text functions (the script functions: string_utils_script.cpp).
#include "korvm/base/string_utils.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "korvane/ed/kved.h"
#include "korvm/base/text_measure.h"
#include "mavren/mvl_codepage.h"
#include "mavren/mvl_msg.h"

namespace {

// The start of the n-th word (from 1) and its length; false when the text has fewer words. A
// separator of 0 never splits (the terminator is not a separator).
bool findWord(const char* text, char separator, int n, const char*& start, size_t& length) {
  if (!text || n < 1) return false;
  const char* p = text;
  for (int i = 1; i < n; ++i) {
    const char* next = separator ? std::strchr(p, separator) : nullptr;
    if (!next) return false;
    p = next + 1;
  }
  const char* end = separator ? std::strchr(p, separator) : nullptr;
  start = p;
  length = end ? static_cast<size_t>(end - p) : std::strlen(p);
  return true;
}

// Releases the words and the array of a word list that is being built.
void dropWords(char** items, int count) {
  for (int i = 0; i < count; ++i) mvl_free(items[i]);
  mvl_free(items);
}

// The work of mvl_datex (it may throw when memory runs out).
short formatDate(const char* format, const char* defaultFormat, const char* date, char** out) {
  if (!out) return 0;
  std::string when;
  if (date) {
    when.assign(date, strnlen(date, 13));
  } else {
    resbuf cdate{};
    char text[64];
    if (kvedGetVar("CDATE", &cdate) != RTNORM || cdate.restype != RTREAL ||
        mvl_rtos(cdate.resval.real, 2, 4, text) != RTNORM)
      return 0;
    when.assign(text, strnlen(text, 13));
  }
  if (when.size() == 12) when += '0';
  auto piece = [&when](size_t from, size_t n) { return from < when.size() ? when.substr(from, n) : std::string(); };
  const std::string values[][2] = {
      {"YYYY", piece(0, 4)}, {"YY", piece(2, 2)}, {"MM", piece(4, 2)},
      {"DD", piece(6, 2)},   {"HH", piece(9, 2)}, {"II", piece(11, 2)},
  };
  const char* pattern = format && *format ? format : defaultFormat;
  if (!pattern) return 0;
  char* text = mvl_strdup(pattern);
  if (!text) return 0;
  for (const auto& v : values) {
    char* next = nullptr;
    short ok = mvl_strredu(text, v[0].c_str(), v[1].c_str(), &next);
    mvl_free(text);
    if (!ok) return 0;
    text = next;
  }
  *out = text;
  return 1;
}

}  // namespace

extern "C" {

int mvl_strlen(const char* text) { return text ? static_cast<int>(std::strlen(text)) : 0; }

void mvl_strtrim(char* text) {
  if (!text || !*text) return;
  size_t lead = std::strspn(text, " ");
  if (lead) std::memmove(text, text + lead, std::strlen(text + lead) + 1);
  // The last run of blanks, found from blank to blank; it is cut when it ends the text.
  char* runStart = nullptr;
  char* last = nullptr;
  for (char* b = mvl_strchr(text, ' '); b; b = mvl_strchr(b + 1, ' ')) {
    if (b == text || b[-1] != ' ') runStart = b;
    last = b;
  }
  if (last && last[1] == '\0') *runStart = '\0';
}

short mvl_strredu(const char* text, const char* search, const char* replacement, char** out) {
  if (!text || !out) return 0;
  if (!search) search = "";
  if (!replacement) replacement = "";
  const size_t l = std::strlen(text), s = std::strlen(search), r = std::strlen(replacement);
  if (s == 0) {
    char* block = static_cast<char*>(mvl_calloc(l + r + 1, 1));
    if (!block) return 0;
    std::memcpy(block, text, l);
    std::memcpy(block + l, replacement, r);
    *out = block;
    return 1;
  }
  // The occurrences replaced are those found from left to right without overlap: the search
  // goes on behind each occurrence, so a replacement that holds the search text is not searched
  // again. The block is sized for exactly them and filled in one pass, piece by piece; the search
  // runs over the counted text, so the work grows with the text and not with its square.
  const std::string_view all(text, l), wanted(search, s);
  size_t hits = 0;
  for (size_t at = all.find(wanted); at != std::string_view::npos; at = all.find(wanted, at + s)) ++hits;
  size_t size = r >= s ? l + hits * (r - s) + 1 : l + 1;
  char* block = static_cast<char*>(mvl_calloc(size, 1));
  if (!block) return 0;
  char* to = block;
  size_t from = 0;
  for (size_t at = all.find(wanted); at != std::string_view::npos; at = all.find(wanted, from)) {
    std::memcpy(to, text + from, at - from);
    to += at - from;
    std::memcpy(to, replacement, r);
    to += r;
    from = at + s;
  }
  std::memcpy(to, text + from, l - from);
  *out = block;
  return 1;
}

short mvl_dachg(const char* date, char* time, char* out) {
  constexpr size_t kRoom = 13;  // YYYYMMDD.HHMM
  if (!date || !out || std::strlen(date) != 10) return 0;
  char number[kRoom + 1] = {};
  std::memcpy(number, date + 6, 4);
  std::memcpy(number + 4, date + 3, 2);
  std::memcpy(number + 6, date, 2);
  number[8] = '.';
  size_t n = 9;
  if (time && *time) {
    if (time[0] == ' ') time[0] = '0';
    for (size_t i = 0; i < 2 && time[i] && n < kRoom; ++i) number[n++] = time[i];
    // Everything after the third character (HH:MM gives HHMM), as far as the text holds.
    if (std::strlen(time) > 3)
      for (const char* p = time + 3; *p && n < kRoom; ++p) number[n++] = *p;
  }
  number[n] = '\0';
  char text[64];
  // A date whose number does not come out as 13 characters is no date (it would not fit).
  if (mvl_rtos(std::atof(number), 2, 4, text) != RTNORM || std::strlen(text) > kRoom) return 0;
  std::memcpy(out, text, std::strlen(text) + 1);
  return 1;
}

short mvl_strzent(const char* text, short width, char** out) {
  if (!text || !out) return 0;
  const size_t len = std::strlen(text);
  char* result = nullptr;
  if (len == 0 || width <= 0) {
    result = mvl_strdup("");
  } else if (len < static_cast<size_t>(width)) {
    size_t pad = (static_cast<size_t>(width) - len) / 2;
    result = static_cast<char*>(mvl_malloc(pad + len + 1));
    if (result) {
      std::memset(result, ' ', pad);
      std::memcpy(result + pad, text, len + 1);
    }
  } else {
    result = mvl_strndup(text, static_cast<size_t>(width));
  }
  if (!result) return 0;
  *out = result;
  return 1;
}

short mvl_getword(const char* text, char separator, short n, char** out) {
  const char* start = nullptr;
  size_t length = 0;
  if (!out || !findWord(text, separator, n, start, length)) return 1;
  char* word = mvl_strndup(start, length);
  if (!word) return 0;
  *out = word;
  return 1;
}

short mvl_strlst(MvlStrArray* array) {
  if (!array) return 0;
  array->items = nullptr;
  array->count = 0;
  char** items = static_cast<char**>(mvl_calloc(1, sizeof(char*)));
  if (!items) return 0;
  int count = 0;
  const char* start = nullptr;
  size_t length = 0;
  for (int n = 1; findWord(array->text, array->separator, n, start, length); ++n) {
    if (length == 0) continue;
    // The count is a 16-bit number: a text of more words cannot be listed.
    char* word = count < INT16_MAX ? mvl_strndup(start, length) : nullptr;
    char** grown = word ? static_cast<char**>(mvl_realloc(items, (count + 2) * sizeof(char*))) : nullptr;
    if (!grown) {
      mvl_free(word);
      dropWords(items, count);
      return 0;
    }
    items = grown;
    items[count++] = word;
    items[count] = nullptr;
  }
  array->items = items;
  array->count = static_cast<int16_t>(count);
  return 1;
}

short mvl_sarray2rb(const MvlStrArray* array, resbuf** chain) {
  if (!chain) return 0;
  *chain = nullptr;
  if (!array || array->count <= 0 || !array->items) return 1;
  KvRbChain words;
  KvRbAppender out(words);
  for (char** word = array->items; *word; ++word)
    if (!out.append(kvutBuildList(RTSTR, *word, 0))) return 0;
  *chain = words.release();
  return 1;
}

void mvl_free_stringarray(MvlStrArray* array) {
  if (!array || !array->items) return;
  if (array->count == 0) {
    for (char** word = array->items; *word; ++word) *word = static_cast<char*>(mvl_free(*word));
    array->items = static_cast<char**>(mvl_free(array->items));
  } else {
    for (int i = 0; i < array->count; ++i) array->items[i] = static_cast<char*>(mvl_free(array->items[i]));
  }
}

short mvl_datex(const char* format, const char* defaultFormat, const char* date, char** out) {
  try {
    return formatDate(format, defaultFormat, date, out);
  } catch (...) {
    return 0;  // out of memory
  }
}

int mvl_msg2str(char* buffer, int size) {
  if (!buffer || size <= 0) return 0;
  char* evaluated = nullptr;
  int answer = mvl_evalstr(buffer, &evaluated);
  if (evaluated) {
    buffer[0] = '\0';
    mvl_trcat(buffer, evaluated, size);
    mvl_free(evaluated);
  }
  return answer;
}

int mvl_trcat(char* buffer, const char* text, int size) {
  if (!buffer || !text) return 1;
  const size_t used = std::strlen(buffer);
  const long room = static_cast<long>(size) - static_cast<long>(used) - 1;
  if (room <= 0) return 1;
  const size_t n = std::min(static_cast<size_t>(room), std::strlen(text));
  std::memcpy(buffer + used, text, n);
  buffer[used + n] = '\0';
  return 1;
}

short mvl_rand(short n) {
  if (n < 0) return 0;  // n + 1 would be 0 or below: no draw
  return std::rand() % (n + 1) == n ? 1 : 0;
}

}  // extern "C"
