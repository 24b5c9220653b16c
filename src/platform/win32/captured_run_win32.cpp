// Windows captured run: CreateProcessW with the hidden start, two pipes read
// by one thread each (a full pipe would stall the program), a job object so
// that a time-out also ends what the program started.

#include "platform/captured_run.h"
#include "platform/win32/win32_text.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <stdexcept>
#include <thread>

namespace platform {

namespace {

// Runs a program to its end or to a time limit and collects its output, error text and exit code.
// The parent makes the pipes, starts the child suspended, puts it into a job and only then lets it
// run. Two threads fill separate strings of the result while the calling thread waits for the
// process. The strings are complete only once both threads are joined, which in turn needs every
// write end of the pipes to be closed.
std::wstring environment_block(const Environment& env) {
  std::wstring block;
  for (const auto& [k, v] : env) {
    block += win32::widen(k) + L"=" + win32::widen(v);
    block.push_back(L'\0');
  }
  // The block ends with an additional null: A=1 and B=2 become "A=1", null, "B=2", null, null.
  block.push_back(L'\0');
  return block;
}

struct Handle {
  HANDLE h = nullptr;
  ~Handle() { reset(); }
  void reset() {
    if (h != nullptr && h != INVALID_HANDLE_VALUE) CloseHandle(h);
    h = nullptr;
  }
};

// Reads until the pipe breaks, which happens when the last write handle is closed. Each thread has
// its own sink, so no lock is needed.
void drain(HANDLE pipe, std::string* sink) {
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0) sink->append(buffer, got);
}

}  // namespace

CapturedRun run_captured(const ProcessLaunch& process_launch, std::chrono::milliseconds time_limit) {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  Handle out_read, out_write, err_read, err_write, null_input;
  if (!CreatePipe(&out_read.h, &out_write.h, &inherit, 0) || !CreatePipe(&err_read.h, &err_write.h, &inherit, 0)) {
    throw std::runtime_error("CreatePipe: " + win32::error_text(GetLastError()));
  }
  // Both ends were created inheritable; the read ends are taken back so that the child gets only
  // the ends it writes to.
  SetHandleInformation(out_read.h, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(err_read.h, HANDLE_FLAG_INHERIT, 0);
  // A program that reads its input finds the end at once instead of waiting for the parent's
  // console.
  null_input.h =
      CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr);

  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES | (process_launch.hide_window ? STARTF_USESHOWWINDOW : 0);
  startup.wShowWindow = SW_HIDE;
  startup.hStdInput = null_input.h;
  startup.hStdOutput = out_write.h;
  startup.hStdError = err_write.h;

  // The program name is quoted like the arguments because CreateProcessW gets no separate
  // application name and must parse it from this line.
  std::wstring command_line = win32::quote_argument(win32::widen(process_launch.program));
  for (const auto& a : process_launch.args) command_line += L" " + win32::quote_argument(win32::widen(a));
  std::wstring env_block;
  if (process_launch.environment) env_block = environment_block(*process_launch.environment);
  const std::wstring cwd = win32::widen(process_launch.working_directory);
  // Suspended, the child cannot start programs of its own before it is in the job; those would
  // otherwise escape the job's termination.
  DWORD flags = CREATE_UNICODE_ENVIRONMENT | CREATE_SUSPENDED | (process_launch.hide_window ? CREATE_NO_WINDOW : 0);

  PROCESS_INFORMATION info{};
  if (!CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, TRUE, flags,
                      process_launch.environment ? env_block.data() : nullptr, cwd.empty() ? nullptr : cwd.c_str(),
                      &startup, &info)) {
    throw std::runtime_error(process_launch.program + ": " + win32::error_text(GetLastError()));
  }
  Handle process{info.hProcess};
  Handle thread{info.hThread};
  Handle job{CreateJobObjectW(nullptr, nullptr)};
  if (job.h != nullptr) AssignProcessToJobObject(job.h, process.h);
  ResumeThread(thread.h);
  // The parent's copies of the write ends must go before reading starts, or the readers would wait
  // forever for an end of data.
  out_write.reset();
  err_write.reset();

  CapturedRun result;
  std::thread out_reader(drain, out_read.h, &result.output);
  std::thread err_reader(drain, err_read.h, &result.error);
  if (WaitForSingleObject(process.h, static_cast<DWORD>(time_limit.count())) == WAIT_TIMEOUT) {
    result.timed_out = true;
    if (job.h != nullptr) TerminateJobObject(job.h, 1);
    // Also covers the case where no job could be created.
    TerminateProcess(process.h, 1);
    // Termination is asynchronous; this bounded wait gives the process time to end before its exit
    // code is read. After a time-out that code is normally the 1 passed above.
    WaitForSingleObject(process.h, 5000);
  }
  // Whatever the program started is in the job and may still hold the pipes;
  // ending the job closes them, so the readers always stop.
  if (job.h != nullptr) TerminateJobObject(job.h, 1);
  // The threads write into result, so both must finish before it is returned.
  out_reader.join();
  err_reader.join();
  DWORD code = 0;
  GetExitCodeProcess(process.h, &code);
  result.exit_code = static_cast<int>(code);
  return result;
}

}  // namespace platform
