// The module's life-cycle trace: one line on the debugger output when the module's run-time
// initialisation starts and one when it ends, naming the module's file.
#pragma once

#include <cstdint>

class DbgModTime {
 public:
  virtual ~DbgModTime() = default;
  // Each with true for the attach phase, false for the detach phase.
  virtual void crtInit(bool attach) = 0;
  virtual void dllEntry(bool attach) = 0;
  virtual void dllMain(bool attach) = 0;
  // Writes "\n***KnvDebug : <module path> : <text>\n" to the debugger output.
  virtual void trace(const char* text) = 0;

  // 1: the instance, made when there is none (null without memory); 2: deletes it, null;
  // 3: the instance or null; other requests: the instance, or null with a line on the
  // debugger output when there is none.
  static DbgModTime* instance(int32_t request);
};

class DbgModTimeImpl : public DbgModTime {
 public:
  DbgModTimeImpl();
  ~DbgModTimeImpl() override;
  void crtInit(bool attach) override;
  void dllEntry(bool attach) override;
  void dllMain(bool attach) override;
  void trace(const char* text) override;
};
