#pragma once

// Ends or freezes a process from outside, as a crash, a hang or the task manager would: none of
// its handlers run.

#include <QtGlobal>

#ifdef Q_OS_WIN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <csignal>
#include <sys/types.h>
#endif

namespace lirano::test {

inline bool killProcess(qint64 pid) {
#ifdef Q_OS_WIN
  HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, static_cast<DWORD>(pid));
  if (!process)
    return false;
  const bool ended = TerminateProcess(process, 1) != 0;
  CloseHandle(process);
  return ended;
#else
  return ::kill(static_cast<pid_t>(pid), SIGKILL) == 0;
#endif
}

// Stops every thread of a process, or lets it go on (a hung program: its sockets still accept
// connections, nothing answers). Windows: ntdll's NtSuspendProcess, as debuggers use it.
inline bool freezeProcess(qint64 pid, bool frozen) {
#ifdef Q_OS_WIN
  using Call = LONG(NTAPI *)(HANDLE);
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  const auto call = reinterpret_cast<Call>(reinterpret_cast<void (*)()>(
      GetProcAddress(ntdll, frozen ? "NtSuspendProcess" : "NtResumeProcess")));
  if (!call)
    return false;
  HANDLE process = OpenProcess(PROCESS_SUSPEND_RESUME, FALSE, static_cast<DWORD>(pid));
  if (!process)
    return false;
  const bool done = call(process) >= 0;
  CloseHandle(process);
  return done;
#else
  return ::kill(static_cast<pid_t>(pid), frozen ? SIGSTOP : SIGCONT) == 0;
#endif
}

} // namespace lirano::test
