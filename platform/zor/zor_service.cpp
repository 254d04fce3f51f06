// The sibling input toolkit ZOR: shared UI context, message output, command objects.
#include "zor/zor_service.h"

#include "korvane/ed/kved.h"
#include "korvane/rx/host_output.h"

namespace {
// The toolkit's UI context object; commands only pass its address on to the host.
struct ZorUiContext {
  int reserved = 0;
};
ZorUiContext g_uiContext;
int g_kdsDepth = 0;

bool hasExtension(const std::string& path) {
  size_t slash = path.find_last_of("/\\");
  size_t dot = path.find_last_of('.');
  return dot != std::string::npos && (slash == std::string::npos || dot > slash + 1);
}
}  // namespace

void* ZORService::mUiContext = &g_uiContext;

void ZO_Msg::error(const char* text) {
  if (text) kvhostWrite(text);
}

ZO_File::ZO_File(const char* prompt, const char* defaultName, int fileType)
    : m_prompt(prompt ? prompt : ""), m_default(defaultName ? defaultName : ""), m_type(fileType) {}

int ZO_File::input() {
  std::string prompt = "\n" + m_prompt + (m_default.empty() ? std::string() : " <" + m_default + ">") + ": ";
  char answer[4096] = "";
  int st = kvedGetString(1, prompt.c_str(), answer, sizeof answer);
  if (st != RTNORM && st != RTNONE) return st;
  std::string value = answer;
  size_t b = value.find_first_not_of(' ');
  value = b == std::string::npos ? std::string() : value.substr(b, value.find_last_not_of(' ') - b + 1);
  if (value.empty()) value = m_default;
  if (value.empty()) {
    m_value.clear();
    return RTNONE;
  }
  if (m_type == kDrawing && !hasExtension(value)) value += ".dxf";
  m_value = value;
  return RTNORM;
}

ZO_Command::ZO_Command(const char* name, unsigned options) : m_name(name ? name : ""), m_options(options) {}

void ZO_Command::addField(ZO_Field* field) {
  if (field) m_fields.push_back(field);
}

int ZO_Command::run() {
  for (ZO_Field* f : m_fields) {
    int st = f->input();
    if (st != RTNORM) return st;
  }
  return RTNORM;
}

void ZO_Command::kdsBegin() { ++g_kdsDepth; }

void ZO_Command::kdsEnd() {
  if (g_kdsDepth > 0) --g_kdsDepth;
}

int ZO_Command::kdsDepth() { return g_kdsDepth; }
