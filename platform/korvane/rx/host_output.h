// What the host prints on its command line. Everything the host, the framework and the modules
// print goes through here, so that the program shows it and tests can read it.
#pragma once

#include <string>

extern "C" {
// Writes text to the command line as it stands (no newline added).
void kvhostWrite(const char* text);
}

// What the program has shown on its last line so far (the text after the last newline): the
// prompt that a line typed at the terminal answers.
std::string kvhostCurrentLine();
// A line typed at the terminal ended with the user's Enter: the next output starts a new line.
void kvhostTypedLineEnded();
// Writes the text and a newline on a line of its own: a line that holds text already (a prompt,
// a module's message) is ended first.
void kvhostWriteLine(const std::string& text);
// Writes the host's error line ("; error: " and the message) on a line of its own.
void kvhostWriteError(const std::string& message);

// Collects everything printed while it lives (nested captures each see all of it).
class KvHostOutputCapture {
 public:
  KvHostOutputCapture();
  ~KvHostOutputCapture();
  KvHostOutputCapture(const KvHostOutputCapture&) = delete;
  KvHostOutputCapture& operator=(const KvHostOutputCapture&) = delete;
  const std::string& text() const { return m_text; }
  void clear() { m_text.clear(); }
  // Whether printed text still reaches standard output meanwhile (default: no).
  void setEcho(bool echo) { m_echo = echo; }

 private:
  friend void kvhostWrite(const char*);
  friend void kvhostWriteLine(const std::string&);
  std::string m_text;
  bool m_echo = false;
  KvHostOutputCapture* m_outer;
};
