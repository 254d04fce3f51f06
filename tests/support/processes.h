// Processes of their own for tests of what runs leave behind: a writer that makes something and
// is then killed or keeps running, and the id of a process that has ended.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <utility>

namespace korvtest {

// A writer in a process of its own: it runs a body that answers a line without line end (what
// it made), and is then killed (kill -9) or keeps running until it is ended or goes.
class Writer {
 public:
  // Answers once the body has run; killed, the process is gone by then.
  template <class Body>
  Writer(Body body, bool killed) {
    int made[2];
    if (::pipe(made) != 0) return;
    m_pid = ::fork();
    if (m_pid == 0) {
      ::close(made[0]);
      std::string line = body();
      line += '\n';
      (void)!::write(made[1], line.data(), line.size());
      if (killed) ::raise(SIGKILL);
      ::pause();
      ::_exit(0);
    }
    ::close(made[1]);
    char c;
    while (::read(made[0], &c, 1) == 1 && c != '\n') m_made += c;
    ::close(made[0]);
    if (killed) end();
  }
  Writer(Writer&& other) noexcept : m_pid(other.m_pid), m_ended(other.m_ended), m_made(std::move(other.m_made)) {
    other.m_pid = -1;
  }
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;
  Writer& operator=(Writer&&) = delete;
  ~Writer() { end(); }

  pid_t pid() const { return m_pid; }
  const std::string& made() const { return m_made; }
  // Ends a writer that keeps running (killed, and gone when this answers).
  void end() {
    if (m_pid <= 0 || m_ended) return;
    ::kill(m_pid, SIGKILL);
    ::waitpid(m_pid, nullptr, 0);
    m_ended = true;
  }

 private:
  pid_t m_pid = -1;
  bool m_ended = false;
  std::string m_made;
};

// The id of a process that has ended (no process has it, until the ids come round again).
inline pid_t endedProcessId() {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(0);
  ::waitpid(pid, nullptr, 0);
  return pid;
}

}  // namespace korvtest
