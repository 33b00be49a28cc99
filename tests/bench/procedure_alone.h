#pragma once
// The programming procedure with every host hook at its default, as Castorel.exe runs it (and the
// command-line tool did before the device's check): the bench's figure of today's write.

#include <string>

namespace castorel::bench {

// Writes `imageFile` through `port` with `appletFile`; the run's result code (0: success).
int RunProcedureAlone(const std::string& port, const std::string& imageFile, const std::string& appletFile);

}  // namespace castorel::bench
