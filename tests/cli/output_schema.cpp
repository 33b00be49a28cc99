/*
 * Hands the output to a Python checker in a child process, along with the schema and the shape's
 * name. Exit code 0 means a match; otherwise the failure carries start error, stderr and output.
 */
#include "tests/cli/output_schema.h"

#include <chrono>

#include "tests/support/child_process.h"

namespace castorel::testing {

::testing::AssertionResult MatchesOutputSchema(const std::string& output, const std::string& shape) {
  const ChildResult check = RunProcess({CASTOREL_SCHEMA_PYTHON, CASTOREL_SCHEMA_CHECK, CASTOREL_OUTPUT_SCHEMA, shape},
                                       {.input = output}, std::chrono::seconds(60));
  if (check.exitCode == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "not the schema's " << shape << " shape (" << check.startError << check.err
                                       << "): " << output;
}

}  // namespace castorel::testing
