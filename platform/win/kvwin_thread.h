// Threads, the clock and the user-interface thread's message queue, as Windows code sees them.
//
// The clock: Sleep and GetSystemTimeAsFileTime read the system clock (the one file times are
// kept in, so both compare), and kvwinTime gives its whole seconds as time() does. A test may
// switch to a manual clock: it starts at the system clock's reading and then moves only when a
// thread sleeps (Sleep advances it by the time asked, at once) or when the test advances it, so
// that code which polls the clock and sleeps runs without waiting.
//
// Threads made with CreateThread run at once; their handle is released with CloseHandle (the
// thread goes on to its end when it still runs). The host has one user-interface thread: a
// message posted to any of its windows (CWnd::PostMessage) also joins that thread's queue, which
// the host's input reads; a reader waits for a message while another thread that could post one
// still runs (kvwinWaitForMessage).
#pragma once

#include <cstddef>
#include <cstdint>

typedef void* HANDLE;
typedef uint32_t DWORD;
typedef DWORD (*LPTHREAD_START_ROUTINE)(void* parameter);

// A point in time: 100-nanosecond intervals since 1 January 1601 (UTC), in two halves.
struct FILETIME {
  DWORD dwLowDateTime;
  DWORD dwHighDateTime;
};

#define INVALID_HANDLE_VALUE (reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1)))

extern "C" {
// Starts a thread that calls start(parameter); null when it cannot be started. attributes,
// stackSize and flags are not looked at; threadId (may be null) receives a number of the thread.
HANDLE CreateThread(void* attributes, size_t stackSize, LPTHREAD_START_ROUTINE start, void* parameter,
                    DWORD flags, DWORD* threadId);
// Releases a handle of a thread or a file; 0 for a handle that is no open handle.
int CloseHandle(HANDLE handle);
// Waits for the time given (the manual clock only moves).
void Sleep(DWORD milliseconds);
void GetSystemTimeAsFileTime(FILETIME* now);
// -1, 0 or 1 as a is before, equal to or after b.
int32_t CompareFileTime(const FILETIME* a, const FILETIME* b);
}

// The clock's whole seconds since 1970, as time() gives them.
int64_t kvwinTime();
// The manual clock (see above): on starts it at the system clock's reading; off goes back to the
// system clock.
void kvwinSetManualClock(bool on);
// Moves the manual clock on (nothing while the system clock runs).
void kvwinAdvanceClock(DWORD milliseconds);
// Threads made with CreateThread that have not ended.
int kvwinRunningThreads();

// The file time of a reading in nanoseconds since 1970.
FILETIME kvwinFileTimeFromUnixNs(int64_t ns);

// A message posted to a window (kvwin_window.h), as the queue keeps it.
class CWnd;
typedef uintptr_t WPARAM;
typedef intptr_t LPARAM;
struct MSG {
  CWnd* hwnd;
  uint32_t message;
  WPARAM wParam;
  LPARAM lParam;
};
enum : uint32_t { WM_MOUSEMOVE = 0x0200 };

// The user-interface thread's queue (see above).
// Adds a posted message to the queue.
void kvwinQueueMessage(const MSG& message);
// Takes the oldest message whose number lies in [first, last] (0, 0: any) off the queue; false
// when there is none.
bool kvwinTakeMessage(MSG* message, uint32_t first, uint32_t last);
// Waits until the queue holds a message whose number lies in [first, last] (0, 0: any): true
// then; false at once when it holds none and no thread made with CreateThread runs (nothing
// could post one), or when the last such thread ended without posting one.
bool kvwinWaitForMessage(uint32_t first, uint32_t last);
// Drops every queued message.
void kvwinClearMessages();
