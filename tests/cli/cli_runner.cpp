#include "tests/cli/cli_runner.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace castorel::testing {

std::string Quoted(const std::string& text) {
  std::string out = "'";
  for (const char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

CliRun RunCastorel(const std::string& arguments, const std::string& environment, int limitSeconds) {
  return RunProgram(CASTOREL_CLI_PATH, arguments, environment, limitSeconds);
}

CliRun RunProgram(const std::string& program, const std::string& arguments, const std::string& environment,
                  int limitSeconds) {
  std::string errPath = (std::filesystem::temp_directory_path() / "castorel-cli-err-XXXXXX").string();
  const int fd = ::mkstemp(errPath.data());
  if (fd >= 0) ::close(fd);
  const std::string command = "env " + environment + " timeout -k 5 " + std::to_string(limitSeconds) + " " +
                              Quoted(program) + " " + arguments + " 2>" + Quoted(errPath);
  CliRun run;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe != nullptr) {
    char buffer[4096];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) run.out.append(buffer, n);
    const int status = ::pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::ifstream err(errPath);
  run.err.assign(std::istreambuf_iterator<char>(err), std::istreambuf_iterator<char>());
  std::filesystem::remove(errPath);
  return run;
}

}  // namespace castorel::testing
