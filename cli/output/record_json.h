#pragma once
// An update record as --json shows it (flash and history). The history file keeps its numbers
// so that every version of the tool reads every line; what people and scripts read takes the
// hex texts of the envelope instead.

#include "cli/output/json_output.h"
#include "history/update_history.h"

namespace castorel::cli {

// time, tool, tool_version, model, image_file, image_size, image_sha256, image_version, port,
// chip_id ("0x270B0940" or null), result and result_name, last_hresult, explanation, duration_s,
// restart, restart_s (null when not checked) and restart_model (null unless confirmed).
Json RecordJson(const UpdateRecord& record);

}  // namespace castorel::cli
