// The envelope every --json output shares.

#include <gtest/gtest.h>

#include "cli/output/json_output.h"
#include "common/result_codes.h"

namespace castorel::cli {
namespace {

TEST(JsonOutput, EnvelopeStartsWithTheFormatAndAlwaysHasADevicesList) {
  EXPECT_EQ(JsonLine(DevicesEnvelope(Json::array({Json{{"port", "/dev/ttyACM0"}}}))),
            "{\"format\":2,\"devices\":[{\"port\":\"/dev/ttyACM0\"}]}\n");
  // A null value stands for no devices and becomes an empty list.
  EXPECT_EQ(JsonLine(DevicesEnvelope(Json())), "{\"format\":2,\"devices\":[]}\n");
}

TEST(JsonOutput, CodesAreHexTextWithTheirNames) {
  Json object;
  PutResultCode(object, "result", ProgrammingResult::kComInitFailed);
  // Seven digits show the padding to eight, and a code without a known name gets a null name.
  PutResultCode(object, "other", 0x7654321);
  EXPECT_EQ(object["result"], "0xFFFFFFFF");
  EXPECT_EQ(object["result_name"], "com_init_failed");
  EXPECT_EQ(object["other"], "0x07654321");
  EXPECT_TRUE(object["other_name"].is_null());
}

TEST(JsonOutput, TextThatIsNotUtf8StaysValidJson) {
  // The byte 0xFF never occurs in UTF-8; it becomes U+FFFD, encoded EF BF BD, where a strict dump
  // would throw.
  EXPECT_EQ(JsonLine(Json{{"file", std::string("a\xff")}}), "{\"file\":\"a\xEF\xBF\xBD\"}\n");
}

}  // namespace
}  // namespace castorel::cli
