/*
 * Maps each restart state to fixed text, with "?" for a value outside the enumeration.
 */
#include "cli/restart_check.h"

namespace castorel::cli {

const char* RestartStateText(RestartState state) {
  switch (state) {
    case RestartState::kNotChecked: return "not checked";
    case RestartState::kConfirmed: return "confirmed";
    case RestartState::kNotSeen: return "not seen";
  }
  return "?";
}

}  // namespace castorel::cli
