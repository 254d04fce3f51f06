// Threads, the clock (system or manual) and the user-interface thread's message queue.
#include "win/kvwin_thread.h"

#include <time.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <new>
#include <thread>

#include "win/kvwin_handle.h"

namespace {

// Between 1 January 1601 and 1 January 1970, in 100-nanosecond intervals.
constexpr int64_t kEpochOffset = 116444736000000000LL;

struct Clock {
  std::mutex mutex;
  bool manual = false;
  // Meaningful only while manual is set; kvwinSetManualClock fills it on the way in.
  int64_t ns = 0;  // the manual clock's reading, nanoseconds since 1970
};

Clock& clockState() {
  static Clock* c = new Clock;  // a thread may still sleep while the program ends
  return *c;
}

int64_t systemNs() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

// Mode and reading are taken under one lock, so a switch of clocks cannot fall between them.
int64_t nowNs() {
  Clock& c = clockState();
  std::lock_guard<std::mutex> lock(c.mutex);
  return c.manual ? c.ns : systemNs();
}

// The queue of the user-interface thread, and the threads that could still post to it.
struct Queue {
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<MSG> messages;
  // Guarded by mutex like the messages, because kvwinWaitForMessage decides on both together.
  int running = 0;
};

Queue& queue() {
  // Never destroyed, since a detached thread may still lower the count while the program ends.
  static Queue* q = new Queue;
  return *q;
}

class ThreadObject : public KvWinHandleObject {
 public:
  std::thread thread;
  ~ThreadObject() override {
    // Destroying a joinable std::thread would terminate the program, so releasing the handle
    // detaches it first.
    if (thread.joinable()) thread.detach();  // it runs on to its end
  }
};

// A plain counter for CreateThread's threadId, unrelated to the numbers GetCurrentThreadId gives.
std::atomic<DWORD> g_threadIds{1};

bool inRange(uint32_t message, uint32_t first, uint32_t last) {
  return (first == 0 && last == 0) || (message >= first && message <= last);
}

}  // namespace

extern "C" {

HANDLE CreateThread(void* attributes, size_t stackSize, LPTHREAD_START_ROUTINE start, void* parameter,
                    DWORD flags, DWORD* threadId) {
  (void)attributes;
  (void)stackSize;
  (void)flags;
  if (!start) return nullptr;
  auto object = std::unique_ptr<ThreadObject>(new (std::nothrow) ThreadObject);
  if (!object) return nullptr;
  {
    // Counted before the thread starts: otherwise a quick thread could lower the count first, or a
    // waiter could see 0 and give up.
    std::lock_guard<std::mutex> lock(queue().mutex);
    ++queue().running;
  }
  try {
    object->thread = std::thread([start, parameter] {
      start(parameter);
      Queue& q = queue();
      // This runs after start has returned, so whatever the thread posted is already queued when
      // the count drops. The wake-up lets a waiter notice that the last thread has ended.
      std::lock_guard<std::mutex> lock(q.mutex);
      --q.running;
      q.changed.notify_all();
    });
  } catch (...) {
    // No thread came into being, so the count taken above is given back.
    std::lock_guard<std::mutex> lock(queue().mutex);
    --queue().running;
    return nullptr;
  }
  if (threadId) *threadId = g_threadIds++;
  return kvwinHandleAdd(std::move(object));
}

void Sleep(DWORD milliseconds) {
  Clock& c = clockState();
  std::unique_lock<std::mutex> lock(c.mutex);
  if (c.manual) {
    c.ns += static_cast<int64_t>(milliseconds) * 1000000LL;
    lock.unlock();
    std::this_thread::yield();  // the other threads go on as if the time had passed
    return;
  }
  // The lock must not be held while sleeping, or other threads could not read the clock.
  lock.unlock();
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

void GetSystemTimeAsFileTime(FILETIME* now) {
  if (now) *now = kvwinFileTimeFromUnixNs(nowNs());
}

int32_t CompareFileTime(const FILETIME* a, const FILETIME* b) {
  if (!a || !b) return 0;
  // Joined into 64 bits so that the high half outweighs the low one.
  uint64_t x = (static_cast<uint64_t>(a->dwHighDateTime) << 32) | a->dwLowDateTime;
  uint64_t y = (static_cast<uint64_t>(b->dwHighDateTime) << 32) | b->dwLowDateTime;
  return x < y ? -1 : x > y ? 1 : 0;
}

}  // extern "C"

int64_t kvwinTime() {
  int64_t ns = nowNs();
  // Rounds down for times before 1970 too: -1 ns gives -1, where plain division would give 0.
  return ns >= 0 ? ns / 1000000000LL : -((-ns + 999999999LL) / 1000000000LL);
}

void kvwinSetManualClock(bool on) {
  Clock& c = clockState();
  std::lock_guard<std::mutex> lock(c.mutex);
  // Only the change from system to manual sets the reading; switching on again keeps the time
  // already advanced.
  if (on && !c.manual) c.ns = systemNs();
  c.manual = on;
}

void kvwinAdvanceClock(DWORD milliseconds) {
  Clock& c = clockState();
  std::lock_guard<std::mutex> lock(c.mutex);
  if (c.manual) c.ns += static_cast<int64_t>(milliseconds) * 1000000LL;
}

int kvwinRunningThreads() {
  std::lock_guard<std::mutex> lock(queue().mutex);
  return queue().running;
}

FILETIME kvwinFileTimeFromUnixNs(int64_t ns) {
  // Parts of a 100-nanosecond unit are dropped: 250 ns becomes 2 units after the 1970 offset.
  int64_t ticks = ns / 100 + kEpochOffset;
  if (ticks < 0) ticks = 0;
  FILETIME ft;
  ft.dwLowDateTime = static_cast<DWORD>(static_cast<uint64_t>(ticks) & 0xffffffffu);
  ft.dwHighDateTime = static_cast<DWORD>(static_cast<uint64_t>(ticks) >> 32);
  return ft;
}

void kvwinQueueMessage(const MSG& message) {
  Queue& q = queue();
  std::lock_guard<std::mutex> lock(q.mutex);
  q.messages.push_back(message);
  q.changed.notify_all();
}

bool kvwinTakeMessage(MSG* message, uint32_t first, uint32_t last) {
  Queue& q = queue();
  std::lock_guard<std::mutex> lock(q.mutex);
  for (auto it = q.messages.begin(); it != q.messages.end(); ++it) {
    // Messages outside the range stay queued in their old order.
    if (!inRange(it->message, first, last)) continue;
    if (message) *message = *it;
    q.messages.erase(it);
    return true;
  }
  return false;
}

// Only waits; the message stays in the queue for kvwinTakeMessage to remove.
bool kvwinWaitForMessage(uint32_t first, uint32_t last) {
  Queue& q = queue();
  std::unique_lock<std::mutex> lock(q.mutex);
  auto queued = [&] {
    for (const MSG& m : q.messages)
      if (inRange(m.message, first, last)) return true;
    return false;
  };
  // The condition is tested under the lock before sleeping and after each wake-up, so a message
  // posted earlier is not missed and a wake-up for an unwanted number goes back to waiting.
  q.changed.wait(lock, [&] { return queued() || q.running == 0; });
  // Looks again, because the wait also ends when no thread runs: a last thread that posted a match
  // before ending still gives true.
  return queued();
}

void kvwinClearMessages() {
  Queue& q = queue();
  std::lock_guard<std::mutex> lock(q.mutex);
  q.messages.clear();
}
