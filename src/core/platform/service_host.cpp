/*
 * Runs the process as a Windows service, creates a restricted state folder, ties child processes
 * to this one and identifies the server behind a pipe. For the service, a second thread sits in
 * the service manager's dispatcher while the calling thread runs the body; the two meet through
 * the promise and the event in one ServiceRun, reached through g_run. Outside Windows the folder
 * still gets owner-only permissions, and the other functions do nothing or return a fixed answer.
 */
#include "core/platform/service_host.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMetaObject>

#include <vector>

#ifdef Q_OS_WIN
#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <future>
#include <thread>
#endif

namespace lirano {

#ifdef Q_OS_WIN

namespace {

// Lives on the stack of runAsSystemService and is used from the dispatcher's side too, so that
// thread must be joined before the function returns.
struct ServiceRun {
  std::wstring name;
  SERVICE_STATUS_HANDLE handle = nullptr;
  SERVICE_STATUS status{};
  std::promise<bool> entered; // true: the manager called the service's entry
  HANDLE finished = nullptr;  // set once the body has returned
};
ServiceRun *g_run = nullptr;

// Needs g_run set and its handle registered. Stop and shutdown are accepted only in the running
// state, so the manager does not send them while the service is starting or already stopping.
void report(DWORD state, DWORD exitCode = NO_ERROR) {
  g_run->status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
  g_run->status.dwCurrentState = state;
  g_run->status.dwControlsAccepted =
      state == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN : 0;
  g_run->status.dwWin32ExitCode = exitCode;
  g_run->status.dwWaitHint = state == SERVICE_STOP_PENDING ? 10000 : 0;
  SetServiceStatus(g_run->handle, &g_run->status);
}

DWORD WINAPI control(DWORD code, DWORD, LPVOID, LPVOID) {
  if (code == SERVICE_CONTROL_STOP || code == SERVICE_CONTROL_SHUTDOWN) {
    report(SERVICE_STOP_PENDING);
    // The manager calls this handler away from the application's thread, so the quit is queued to
    // that thread. Once the event loop ends, body returns and runAsSystemService reports the
    // stopped state.
    if (QCoreApplication *app = QCoreApplication::instance())
      QMetaObject::invokeMethod(
          app, [] { QCoreApplication::quit(); }, Qt::QueuedConnection);
    return NO_ERROR;
  }
  return code == SERVICE_CONTROL_INTERROGATE ? NO_ERROR : ERROR_CALL_NOT_IMPLEMENTED;
}

void WINAPI serviceMain(DWORD, LPWSTR *) {
  g_run->handle = RegisterServiceCtrlHandlerExW(g_run->name.c_str(), control, nullptr);
  // Without a handle no state can be reported; the false answer makes runAsSystemService return
  // nullopt without running the body.
  if (!g_run->handle) {
    g_run->entered.set_value(false);
    return;
  }
  // The handle must be registered and this state reported before the promise is fulfilled: the
  // waiting thread then reports SERVICE_RUNNING at once through the same ServiceRun.
  report(SERVICE_START_PENDING);
  g_run->entered.set_value(true);
  // The body runs on the main thread; this entry returns once it is done.
  WaitForSingleObject(g_run->finished, INFINITE);
}

} // namespace

std::optional<int> runAsSystemService(const QString &name, const std::function<int()> &body) {
  ServiceRun run;
  run.name = name.toStdWString();
  // Manual reset: once set it stays set, so serviceMain gets through even if the body finishes
  // before the wait begins.
  run.finished = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  g_run = &run;
  std::future<bool> entered = run.entered.get_future();
  // StartServiceCtrlDispatcherW blocks for as long as the service lives, so it gets its own thread
  // and leaves the calling one to the body.
  std::thread dispatcher([&run] {
    std::wstring name = run.name;
    SERVICE_TABLE_ENTRYW table[] = {{name.data(), serviceMain}, {nullptr, nullptr}};
    if (!StartServiceCtrlDispatcherW(table)) {
      // Not started by the service manager (ERROR_FAILED_SERVICE_CONTROLLER_CONNECT).
      try {
        // Throws if serviceMain has already answered. Uncaught, the exception would leave the
        // thread function and terminate the process.
        run.entered.set_value(false);
      } catch (const std::future_error &) {
      }
    }
  });
  // Blocks until either serviceMain or a failed dispatcher call has answered.
  if (!entered.get()) {
    SetEvent(run.finished);
    dispatcher.join();
    CloseHandle(run.finished);
    g_run = nullptr;
    return std::nullopt;
  }
  report(SERVICE_RUNNING);
  const int code = body();
  report(SERVICE_STOPPED, code == 0 ? NO_ERROR : ERROR_SERVICE_SPECIFIC_ERROR);
  // Releases serviceMain, which lets the dispatcher return. The join must come before the handle
  // is closed and g_run cleared, because serviceMain still uses both.
  SetEvent(run.finished);
  dispatcher.join();
  CloseHandle(run.finished);
  g_run = nullptr;
  return code;
}

// mkpath also succeeds on a folder that already exists, so an existing one has its access list
// replaced as well.
bool makePrivateFolder(const QString &path) {
  if (!QDir().mkpath(path))
    return false;
  // SYSTEM and Administrators, full control, inherited by what is inside; nothing inherited from
  // the parent (ProgramData lets every user create files).
  PSECURITY_DESCRIPTOR sd = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)",
                                                            SDDL_REVISION_1, &sd, nullptr))
    return false;
  BOOL present = FALSE;
  BOOL defaulted = FALSE;
  PACL dacl = nullptr;
  GetSecurityDescriptorDacl(sd, &present, &dacl, &defaulted);
  std::wstring native = QDir::toNativeSeparators(path).toStdWString();
  const DWORD rc =
      SetNamedSecurityInfoW(native.data(), SE_FILE_OBJECT,
                            DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                            nullptr, nullptr, dacl, nullptr);
  // dacl points into sd, so the descriptor can be freed only after the list has been applied.
  LocalFree(sd);
  return rc == ERROR_SUCCESS;
}

void endWithThisProcess(qint64 pid) {
  // One job serves every call; it is created on the first, and a failed creation is remembered,
  // making later calls do nothing.
  static HANDLE job = [] {
    HANDLE h = CreateJobObjectW(nullptr, nullptr);
    if (h) {
      JOBOBJECT_EXTENDED_LIMIT_INFORMATION info{};
      info.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
      SetInformationJobObject(h, JobObjectExtendedLimitInformation, &info, sizeof(info));
    }
    return h; // held until the process ends: then every process in it ends too
  }();
  if (!job)
    return;
  // Assigning a process to a job requires exactly these two rights.
  HANDLE process = OpenProcess(PROCESS_SET_QUOTA | PROCESS_TERMINATE, FALSE, DWORD(pid));
  if (!process)
    return;
  AssignProcessToJobObject(job, process);
  // Closing this handle does not take the process out of the job.
  CloseHandle(process);
}

#else

std::optional<int> runAsSystemService(const QString &, const std::function<int()> &) {
  return std::nullopt;
}

bool makePrivateFolder(const QString &path) {
  if (!QDir().mkpath(path))
    return false;
  return QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

void endWithThisProcess(qint64) {}

#endif

bool localServerIsSystemService(qintptr nativeHandle) {
#ifdef Q_OS_WIN
  ULONG pid = 0;
  if (!GetNamedPipeServerProcessId(reinterpret_cast<HANDLE>(nativeHandle), &pid))
    return false;
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (!process)
    return false;
  HANDLE token = nullptr;
  const bool opened = OpenProcessToken(process, TOKEN_QUERY, &token);
  // The token stays valid without the process handle.
  CloseHandle(process);
  if (!opened)
    return false;
  DWORD size = 0;
  // Asks only for the size: the SID that TOKEN_USER points to is stored in the same buffer and
  // varies in length. If the size stays 0 or the second call fails, the answer is false.
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<char> buffer(size);
  bool system = false;
  if (size > 0 && GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) {
    const auto *user = reinterpret_cast<const TOKEN_USER *>(buffer.data());
    system = IsWellKnownSid(user->User.Sid, WinLocalSystemSid);
  }
  CloseHandle(token);
  return system;
#else
  Q_UNUSED(nativeHandle);
  return true;
#endif
}

} // namespace lirano
