#pragma once
// A helper process of this same executable, for work that may block for good: a call on a file
// system that stops answering (a hung network home) cannot be interrupted, and a process cannot
// end while one of its threads is inside one. The helper does that work instead; the tool waits
// for it only so long, and the helper carries on alone when the tool has gone.
//
// The helper's standard streams are the null device and it inherits no other descriptor of the
// tool (its ports and the caller's pipes included), so nothing a caller waits on is held open
// by it. It is its own session (process group on Windows), out of reach of the terminal's
// Ctrl+C. Request and reply travel through two pipes of their own, named to the helper by two
// numbers at the end of its command line.

#include <chrono>
#include <cstdint>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace castorel::cli {

// The hidden command the helper is started with; it is not listed in the help.
inline constexpr char kSelfHelperCommand[] = "internal-helper";

struct HelperReply {
  bool started = false;   // false: `problem` says why the helper could not be started
  bool answered = false;  // the whole reply came, no part of it later than the limit
  std::string reply;
  std::string problem;
};

// Runs `<this executable> internal-helper <arguments...> <in> <out>`, hands it `request`, and
// reads its reply (all it writes until it closes its end), waiting up to `limit` for each part:
// a long reply that keeps coming is read whole, a helper that stops answering is left.
HelperReply AskSelfHelper(const std::vector<std::string>& arguments, const std::string& request,
                          std::chrono::milliseconds limit);

// In the helper: the request, read to its end from the channel `in` names; nullopt when the
// channel is unusable.
std::optional<std::string> ReadHelperRequest(const std::string& in);
// In the helper: the reply, to the channel `out` names. A tool that has gone is no failure.
void WriteHelperReply(const std::string& out, const std::string& reply);

// In the helper: a reply written in parts as they are ready, the channel closed at the end.
class HelperReplyStream {
 public:
  explicit HelperReplyStream(const std::string& out);
  ~HelperReplyStream();
  HelperReplyStream(const HelperReplyStream&) = delete;
  HelperReplyStream& operator=(const HelperReplyStream&) = delete;
  void Write(const std::string& part);

 private:
  std::intptr_t m_channel = -1;
};

}  // namespace castorel::cli
