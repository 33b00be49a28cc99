#include "cli/platform/self_helper.h"

#include <windows.h>

#include <cstdlib>
#include <memory>

#include "common/kernel_handle_win32.h"
#include "common/module_path_win32.h"
#include "common/text_encoding.h"

namespace castorel::cli {
namespace {

using Clock = std::chrono::steady_clock;

// One argument as the C runtime splits a command line: quoted, with the backslashes before a
// quote doubled.
std::wstring Quoted(const std::wstring& word) {
  std::wstring out = L"\"";
  std::size_t backslashes = 0;
  for (const wchar_t c : word) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, L'\\');
  return out + L"\"";
}

std::string Why(const char* what) { return std::string(what) + " (error " + std::to_string(::GetLastError()) + ")"; }

HANDLE HandleFrom(const std::string& text) {
  return reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(std::strtoull(text.c_str(), nullptr, 10)));
}

}  // namespace

HelperReply AskSelfHelper(const std::vector<std::string>& arguments, const std::string& request,
                          std::chrono::milliseconds limit) {
  HelperReply out;
  Clock::time_point deadline = Clock::now() + limit;
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  KernelHandle requestRead, requestWrite, replyRead, replyWrite;
  // The request fits the pipe whole, so handing it over never waits on the helper.
  const DWORD requestRoom = static_cast<DWORD>(request.size() + 4096);
  if (!::CreatePipe(requestRead.Receive(), requestWrite.Receive(), &inheritable, requestRoom) ||
      !::CreatePipe(replyRead.Receive(), replyWrite.Receive(), &inheritable, 0)) {
    out.problem = Why("no pipe");
    return out;
  }
  // The tool's own ends stay with the tool.
  ::SetHandleInformation(requestWrite.Get(), HANDLE_FLAG_INHERIT, 0);
  ::SetHandleInformation(replyRead.Get(), HANDLE_FLAG_INHERIT, 0);
  KernelHandle nul(::CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                                 OPEN_EXISTING, 0, nullptr));
  if (nul.Get() == nullptr) {
    out.problem = Why("no null device");
    return out;
  }

  // Only these three are inherited, whatever else the tool holds as inheritable (the caller's
  // pipes as its standard streams, ports).
  HANDLE inherited[] = {nul.Get(), requestRead.Get(), replyWrite.Get()};
  SIZE_T listBytes = 0;
  ::InitializeProcThreadAttributeList(nullptr, 1, 0, &listBytes);
  std::unique_ptr<char[]> listMemory(new char[listBytes]);
  auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(listMemory.get());
  if (!::InitializeProcThreadAttributeList(list, 1, 0, &listBytes)) {
    out.problem = Why("cannot prepare the helper");
    return out;
  }
  const bool listed = ::UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited,
                                                  sizeof inherited, nullptr, nullptr) != 0;
  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = nul.Get();
  startup.StartupInfo.hStdOutput = nul.Get();
  startup.StartupInfo.hStdError = nul.Get();
  startup.lpAttributeList = listed ? list : nullptr;

  const std::wstring self = ModulePath();
  std::wstring commandLine = Quoted(self) + L" " + Quoted(WideFromUtf8(kSelfHelperCommand));
  for (const std::string& argument : arguments) commandLine += L" " + Quoted(WideFromUtf8(argument));
  commandLine += L" " + std::to_wstring(reinterpret_cast<std::uintptr_t>(requestRead.Get()));
  commandLine += L" " + std::to_wstring(reinterpret_cast<std::uintptr_t>(replyWrite.Get()));

  PROCESS_INFORMATION process{};
  // No console and a process group of its own: the console's Ctrl+C never reaches it.
  const DWORD flags = DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP | CREATE_UNICODE_ENVIRONMENT |
                      (listed ? EXTENDED_STARTUPINFO_PRESENT : 0);
  const BOOL started = ::CreateProcessW(self.c_str(), commandLine.data(), nullptr, nullptr, TRUE, flags, nullptr,
                                        nullptr, &startup.StartupInfo, &process);
  ::DeleteProcThreadAttributeList(list);
  if (!started) {
    out.problem = Why("cannot start the helper");
    return out;
  }
  out.started = true;
  ::CloseHandle(process.hThread);
  KernelHandle processHandle(process.hProcess);
  requestRead.Close();
  replyWrite.Close();
  nul.Close();

  DWORD written = 0;
  if (!request.empty())
    ::WriteFile(requestWrite.Get(), request.data(), static_cast<DWORD>(request.size()), &written, nullptr);
  requestWrite.Close();

  // Anonymous pipes have no waiting with a limit: look at it until the reply ends or time is up.
  char buffer[65536];
  for (;;) {
    DWORD available = 0;
    if (!::PeekNamedPipe(replyRead.Get(), nullptr, 0, nullptr, &available, nullptr)) {
      out.answered = ::GetLastError() == ERROR_BROKEN_PIPE;  // the helper closed its end
      return out;
    }
    if (available > 0) {
      DWORD got = 0;
      if (!::ReadFile(replyRead.Get(), buffer, sizeof buffer < available ? sizeof buffer : available, &got, nullptr)) {
        out.answered = ::GetLastError() == ERROR_BROKEN_PIPE;
        return out;
      }
      out.reply.append(buffer, got);
      deadline = Clock::now() + limit;  // it answers: the limit is for each part
      continue;
    }
    if (Clock::now() >= deadline) return out;  // left to finish on its own
    ::Sleep(10);
  }
}

std::optional<std::string> ReadHelperRequest(const std::string& in) {
  const HANDLE handle = HandleFrom(in);
  if (handle == nullptr) return std::nullopt;
  std::string request;
  char buffer[65536];
  for (;;) {
    DWORD got = 0;
    if (!::ReadFile(handle, buffer, sizeof buffer, &got, nullptr)) {
      if (::GetLastError() == ERROR_BROKEN_PIPE) break;
      return std::nullopt;
    }
    if (got == 0) break;
    request.append(buffer, got);
  }
  ::CloseHandle(handle);
  return request;
}

void WriteHelperReply(const std::string& out, const std::string& reply) {
  HelperReplyStream stream(out);
  stream.Write(reply);
}

HelperReplyStream::HelperReplyStream(const std::string& out) {
  if (const HANDLE handle = HandleFrom(out); handle != nullptr) m_channel = reinterpret_cast<std::intptr_t>(handle);
}

HelperReplyStream::~HelperReplyStream() {
  if (m_channel >= 0) ::CloseHandle(reinterpret_cast<HANDLE>(m_channel));
}

void HelperReplyStream::Write(const std::string& part) {
  const HANDLE handle = reinterpret_cast<HANDLE>(m_channel);
  std::size_t done = 0;
  while (m_channel >= 0 && done < part.size()) {
    DWORD written = 0;
    if (!::WriteFile(handle, part.data() + done, static_cast<DWORD>(part.size() - done), &written, nullptr) ||
        written == 0) {
      break;  // the tool has gone
    }
    done += written;
  }
}

}  // namespace castorel::cli
