/*
 * Sends text to standard output and to a chain of captures, innermost first from g_capture. Each
 * write is added to every capture in the chain, and is echoed if there is none or one of them asks
 * for it. g_currentLine follows echoed text only, and kvhostWriteLine reads it to decide on a
 * leading newline.
 */
#include "korvane/rx/host_output.h"

#include <cstdio>
#include <cstring>

namespace {
KvHostOutputCapture* g_capture = nullptr;
std::string g_currentLine;  // of what reached standard output
}

KvHostOutputCapture::KvHostOutputCapture() : m_outer(g_capture) { g_capture = this; }

// Puts the enclosing capture back, so captures must end in the reverse order of their creation.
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

std::string kvhostCurrentLine() { return g_currentLine; }

void kvhostWriteLine(const std::string& text) {
  // The line the text goes on: standard output's, or the capture's when only it sees the text.
  bool echo = g_capture == nullptr;
  for (KvHostOutputCapture* c = g_capture; c; c = c->m_outer) echo = echo || c->m_echo;
  const bool lineHoldsText = echo ? !g_currentLine.empty()
                                  : !g_capture->m_text.empty() && g_capture->m_text.back() != '\n';
  kvhostWrite(((lineHoldsText ? "\n" : "") + text + "\n").c_str());
}

void kvhostWriteError(const std::string& message) { kvhostWriteLine("; error: " + message); }

void kvhostTypedLineEnded() { g_currentLine.clear(); }
