// MvSysObj: the base of the framework's exchangeable system objects (the file system, the CAD
// system interface, the units service). Besides its release protocol it carries a reader/writer
// guard: an operation that reaches into the host takes it first, so that framework code running
// from inside that operation (a notice, a drag while an input waits) cannot re-enter the host
// through the same object. Everything runs on the host's thread; the guard counts, it does not
// block: a request that cannot be granted at once fails.
#pragma once

class MvVariant;

class MvSysObj {
 public:
  MvSysObj() = default;
  // A copy has a guard of its own, free.
  MvSysObj(const MvSysObj&) {}
  MvSysObj& operator=(const MvSysObj&) { return *this; }
  virtual ~MvSysObj() = default;

  // A system notice the framework passes on (MvSystem::sysDisp); data may be null.
  virtual void onReactor(int notice, MvVariant* data) { (void)notice; (void)data; }
  // Asked when a module leaves: 0 when the object deleted itself, 1 when it stays.
  virtual int release(const char* module) { (void)module; return 1; }
  // The framework frees pooled memory / lets time-outs run: nothing to do by default (0).
  virtual int poolRelease() { return 0; }
  virtual int timeOut() { return 0; }

  // Writing: granted when nobody reads or writes. Reading: granted when nobody writes.
  bool waitToWrite();
  bool waitToRead();
  // Ends a write or a read that was granted and answers the status handed in.
  int doneWriting(int status);
  int doneReading(int status);
  void doneReading();
  bool isBusy() const { return m_writing || m_readers > 0; }

 private:
  bool m_writing = false;
  int m_readers = 0;
};
