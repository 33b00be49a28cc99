#pragma once
// Why a path that is not an ordinary file is refused, in the words every reader and writer of
// files uses: "not a regular file (a FIFO)".

#include <sys/types.h>

#include <string>

namespace castorel {

std::string NotRegularFileReason(mode_t mode);

}  // namespace castorel
