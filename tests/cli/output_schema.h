#pragma once
// The tool's --json output checked against the JSON Schema the package ships, by Debian's
// validator (python3-jsonschema).

#include <gtest/gtest.h>

#include <string>

namespace castorel::testing {

// Whether `output` (one JSON object, or JSON Lines) has the schema's shape `shape`: "list",
// "scan", "flash", "station" (each line of flash --watch --json) or "history". On a mismatch the message holds the
// validator's words.
::testing::AssertionResult MatchesOutputSchema(const std::string& output, const std::string& shape);

}  // namespace castorel::testing
