// The floor of the open+save benchmark (dxf_load_bench): what reading a drawing file costs at
// the least, a plain read of the file that splits its lines and parses the group codes and the
// reals. A program of its own, linked with nothing of the host's, so that its process pays no
// loading of libraries it does not use.
//
//   dxf_load_floor FILE
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

static bool isRealCode(int c) {
  return (c >= 10 && c <= 59) || (c >= 110 && c <= 149) || (c >= 210 && c <= 239) || (c >= 460 && c <= 469) ||
         (c >= 1010 && c <= 1059);
}

static std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// The floor: the file read, its lines split, group codes and reals parsed.
static int floorRead(const char* path) {
  FILE* f = std::fopen(path, "rb");
  if (!f) return 1;
  std::string data;
  std::fseek(f, 0, SEEK_END);
  data.resize(static_cast<size_t>(std::ftell(f)));
  std::fseek(f, 0, SEEK_SET);
  size_t got = std::fread(data.data(), 1, data.size(), f);
  std::fclose(f);
  if (got != data.size()) return 1;
  size_t pos = 0, groups = 0;
  double sum = 0;
  auto line = [&](std::string_view& out) {
    if (pos >= data.size()) return false;
    const char* nl = static_cast<const char*>(std::memchr(data.data() + pos, '\n', data.size() - pos));
    size_t end = nl ? static_cast<size_t>(nl - data.data()) : data.size();
    out = trim(std::string_view(data.data() + pos, end - pos));
    pos = end + 1;
    return true;
  };
  std::string_view codeLine, value;
  while (line(codeLine) && line(value)) {
    int code = 0;
    std::from_chars(codeLine.data(), codeLine.data() + codeLine.size(), code);
    if (isRealCode(code)) {
      double v = 0;
      std::from_chars(value.data(), value.data() + value.size(), v);
      sum += v;
    }
    ++groups;
  }
  volatile double keep = sum;  // the reals are parsed for a use
  (void)keep;
  return groups > 0 ? 0 : 1;
}

int main(int argc, char** argv) { return argc == 2 ? floorRead(argv[1]) : 2; }
