/*
 * Turns one update record into a flat JSON object, field by field in the order readers see.
 * Numbers that identify something become hex text, while sizes and durations stay numbers.
 */
#include "cli/output/record_json.h"

namespace castorel::cli {

Json RecordJson(const UpdateRecord& record) {
  Json json;
  json["time"] = record.time;
  json["tool"] = record.tool;
  json["tool_version"] = record.toolVersion;
  json["model"] = record.model;
  json["image_file"] = record.imageFile;
  json["image_size"] = record.imageSize;
  json["image_sha256"] = record.imageSha256;
  json["image_version"] = record.imageVersion;
  json["port"] = record.deviceName;
  // An absent optional gives null, so a chip ID of 0 still shows as "0x00000000".
  json["chip_id"] = record.chipId ? Json(HexWord(*record.chipId)) : Json(nullptr);
  // Adds two fields, "result" and "result_name"; the next line gives its code without a name.
  PutResultCode(json, "result", record.result);
  json["last_hresult"] = HexWord(static_cast<std::uint32_t>(record.lastHr));
  json["explanation"] = record.explanation;
  json["duration_s"] = record.durationSeconds;
  json["applet_file"] = record.appletFile;
  json["applet_sha256"] = record.appletSha256;
  json["restart"] = record.restart;
  json["restart_s"] = record.restartSeconds ? Json(*record.restartSeconds) : Json(nullptr);
  // Here an empty string stands for no model and becomes null.
  json["restart_model"] = record.restartModel.empty() ? Json(nullptr) : Json(record.restartModel);
  json["device_check"] = record.deviceCheck;
  json["image_crc32"] = record.imageCrc32 ? Json(HexWord(*record.imageCrc32)) : Json(nullptr);
  json["device_crc32"] = record.deviceCrc32 ? Json(HexWord(*record.deviceCrc32)) : Json(nullptr);
  json["chunks_skipped"] = record.chunksSkipped;
  // Without a backup both keys are left out, not set to null, so a reader must test for their
  // presence.
  if (!record.backupFile.empty()) {
    json["backup_file"] = record.backupFile;
    json["backup_sha256"] = record.backupSha256;
  }
  return json;
}

}  // namespace castorel::cli
