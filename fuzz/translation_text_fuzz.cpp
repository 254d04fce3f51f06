// Translatable texts and translation records: any text (markers, fit lengths, escapes,
// placeholders with typed or listed arguments, references, control prefixes) must process to a
// result, and any extended data under the record's application must read, be rewritten or be
// refused, never crash, leak or lose the entity's text.
//
// Input: a flag byte, a fit-length byte, then four texts each ended by a zero byte (the text, the
// drawing's current text, two arguments), then the extended data: items of a type byte (0 "{",
// 1 "}", 2 a 16-bit number, 3 a real, 4 a text of a length byte) and their value bytes.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "korvane/db/kvdb.h"
#include "korvane/ed/input/kved_input.h"
#include "korvane/ed/kved.h"
#include "korvm/app/config_schema.h"
#include "korvm/base/rb_list.h"
#include "korvm/texts/translatable_text.h"
#include "korvm/texts/translation_records.h"
#include "mavren/cfg/mvl_cfg.h"
#include "mavren/mvl_heap.h"

#include "fuzz_input.h"

namespace {

using Input = KvFuzzInput;

bool setUp() {
  kvedInputSetTerminal(0);
  mvl_cfgapp_reg("mvl", mvl_cfg_schema);
  return kvDocManagerPtr()->newDocument() != nullptr;
}

MvlFormatArg argumentOf(const std::string& text, uint8_t kind) {
  switch (kind % 4) {
    case 0:
      return MvlFormatArg(text.c_str());
    case 1:
      return MvlFormatArg(static_cast<int>(text.size()));
    case 2:
      return MvlFormatArg(static_cast<double>(text.size()) / 3.0);
    default:
      return MvlFormatArg::ofLong(static_cast<int32_t>(text.size()) * 70001);
  }
}

void processText(uint8_t flags, double fit, const std::string& text, const std::string& current,
                 const std::string (&args)[2]) {
  mvltrans::TString t(flags % 3, fit, flags & 4, false);
  t.setText(text.c_str());
  if (flags & 8) t.setReferenceStatus(1);
  if (flags & 16) t.setCurrentText(current.c_str());
  t.setUpperCaseMode(static_cast<int32_t>((flags >> 6) % 3) - 1);
  MvlFormatArg typed[2] = {argumentOf(args[0], flags >> 1), argumentOf(args[1], flags >> 3)};
  if (flags & 32) {
    KvRbChain list(kvutBuildList(RTSTR, args[0].c_str(), RTSHORT, static_cast<int>(args[1].size()), RTREAL, fit,
                                 RTSTR, args[1].c_str(), RTLE, RTNONE));
    t.setArgumentList(list.get());
  } else {
    t.setArgumentPointer(typed, flags & 1 ? 2 : 1);
  }
  t.process(flags & 16);
  (void)t.resultText();
  (void)t.resultOrOriginal();
  (void)t.displayOrSource();
  (void)t.hasText();
  mvl_free(t.detachControl());
  mvl_free(t.detachResult());
  mvl_free(t.detachDisplay());
}

// Extended data from the input's items.
resbuf* dataOf(Input& in) {
  KvRbChain data;
  KvRbAppender out(data);
  for (int items = 0; in.more() && items < 64; ++items) {
    resbuf* rb = nullptr;
    switch (in.byte() % 5) {
      case 0:
        rb = kvutBuildList(1002, "{", RTNONE);
        break;
      case 1:
        rb = kvutBuildList(1002, "}", RTNONE);
        break;
      case 2: {
        int value = static_cast<int16_t>(in.byte() | (in.byte() << 8));
        rb = kvutBuildList(1070, value, RTNONE);
        break;
      }
      case 3:
        rb = kvutBuildList(1040, static_cast<double>(in.byte()) / 8.0, RTNONE);
        break;
      default: {
        size_t n = in.byte();
        std::string s;
        while (n-- > 0 && in.more()) s += static_cast<char>(in.byte());
        rb = kvutBuildList(1000, s.c_str(), RTNONE);
        break;
      }
    }
    if (!out.append(rb)) break;
  }
  return data.release();
}

void readRecords(uint8_t flags, Input& in, const std::string& text) {
  const double origin[3] = {0, 0, 0};
  const std::string value = text.empty() ? std::string("x") : text;
  KvRbChain made(kvutBuildList(RTDXF0, flags & 128 ? "ATTDEF" : "TEXT", 10, origin, 40, 1.0, 1, value.c_str(), 2,
                               "TAG", 3, "prompt", 70, 0, RTNONE));
  kds_name e = {0, 0};
  if (kvdbEntMakeX(made.get(), e) != RTNORM) return;
  const char* app = flags & 1 ? "MAVREN_MVLTRA_13" : "MAVREN_MVLTRA_14";
  kvdbRegApp(app);
  KvRbChain list(kvdbEntGet(e));
  KvRbChain section(kvutBuildList(-3, 1001, app, RTNONE));
  if (list && section) {
    section->next->next = dataOf(in);
    KvRbAppender(list).append(section.release());
    kvdbEntMod(list.get());  // the host may refuse data it cannot hold
  }
  const int16_t kind = flags & 2 ? MVL_TRA_KIND_PROMPT : MVL_TRA_KIND_TEXT;
  int16_t status = 0;
  const char *source = nullptr, *written = nullptr, *language = nullptr;
  double width = 0;
  mvl_tra_record(e, MVL_TRA_RECORD_READ, kind, &status, &source, &written, &language, &width, nullptr);
  mvl_tra_record(e, MVL_TRA_RECORD_RELEASE, kind, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  mvl_tra_compare_text(e, value.c_str(), kind);
  mvl_free(mvl_tra_productstr(e, kind));
  mvl_free(mvl_tra_get_code(e, kind));
  switch ((flags >> 2) % 4) {
    case 0:
      mvl_tra_apply(e, 0, nullptr, nullptr, 0);
      break;
    case 1:
      mvl_tra_write(e, text.c_str(), value.c_str(), 0, flags & 16, kind);
      break;
    case 2:
      mvl_tra_record(e, MVL_TRA_RECORD_DELETE, kind, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
      break;
    default:
      mvl_tra_remove(e, kind);
      break;
  }
  kvdbEntDel(e);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = setUp();
  if (!ready) return 0;
  Input in{data, data + size};
  const uint8_t flags = in.byte();
  const double fit = in.byte() / 4.0;
  const std::string text = in.text();
  const std::string current = in.text();
  const std::string args[2] = {in.text(), in.text()};
  processText(flags, fit, text, current, args);
  readRecords(flags, in, text);
  return 0;
}
