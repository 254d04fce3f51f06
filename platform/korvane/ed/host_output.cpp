/*
 * Sends program text to standard output and to the captures that are active. kvutPrintf formats
 * its arguments and hands the result to kvhostWrite, which appends it to every capture on the
 * chain and echoes it when there is no capture or one of them asks for echo. The captures form a
 * stack headed by g_capture, so they must be destroyed in reverse order of creation.
 */
#include "korvane/ed/host_output.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "korvane/db/resbuf.h"

namespace {
KvHostOutputCapture* g_capture = nullptr;
std::string g_currentLine;  // of what reached standard output
}

KvHostOutputCapture::KvHostOutputCapture() : m_outer(g_capture) { g_capture = this; }

KvHostOutputCapture::~KvHostOutputCapture() { g_capture = m_outer; }

extern "C" void kvhostWrite(const char* text) {
  if (!text) return;
  bool echo = g_capture == nullptr;
  for (KvHostOutputCapture* c = g_capture; c; c = c->m_outer) {
    c->m_text += text;
    echo = echo || c->m_echo;
  }
  if (echo) {
    const char* nl = std::strrchr(text, '\n');
    if (nl) g_currentLine = nl + 1;
    else g_currentLine += text;
    std::fputs(text, stdout);
    std::fflush(stdout);
  }
}

extern "C" int kvutPrintf(const char* format, ...) {
  if (!format) return 0;
  va_list ap;
  va_start(ap, format);
  // Measuring the length uses up ap, so the second vsnprintf needs its own copy.
  va_list ap2;
  va_copy(ap2, ap);
  int n = std::vsnprintf(nullptr, 0, format, ap);
  va_end(ap);
  if (n < 0) { va_end(ap2); return 0; }
  std::vector<char> buf(static_cast<size_t>(n) + 1);
  std::vsnprintf(buf.data(), buf.size(), format, ap2);
  va_end(ap2);
  kvhostWrite(buf.data());
  return n;
}

std::string kvhostCurrentLine() { return g_currentLine; }

void kvhostTypedLineEnded() { g_currentLine.clear(); }
