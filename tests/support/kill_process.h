#pragma once

// Ends a process from outside, as a crash or the task manager would: none of its handlers run.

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

} // namespace lirano::test
