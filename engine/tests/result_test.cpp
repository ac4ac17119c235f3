// Success and failure stay apart whatever the message: an empty message is
// still a failure, and a success carries no message.
#include <gtest/gtest.h>

#include <string>

#include "base/result.h"

namespace tarnel {
namespace {

TEST(StatusTest, FailureIsFailureEvenWithoutMessage) {
  for (const std::string message : {"", "write: disk full"}) {
    const Status s = Status::failure(message);
    EXPECT_FALSE(s.ok()) << '"' << message << '"';
    EXPECT_EQ(s.error(), message);
  }
  EXPECT_TRUE(Status::success().ok());
  EXPECT_TRUE(Status().ok());
  EXPECT_EQ(Status::success().error(), "");
}

TEST(ResultTest, FailureIsFailureEvenWithoutMessage) {
  EXPECT_FALSE(Result<int>::failure("").ok());
  const Result<std::string> r = Result<std::string>::success("");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.value(), "");
  EXPECT_EQ(r->size(), 0u);
  EXPECT_EQ(r.error(), "");
}

}  // namespace
}  // namespace tarnel
