#include "analytics/thrift/VVTException.h"

#include <gtest/gtest.h>

namespace {

TEST(VVTExceptionTest, ConstructorsFillNameReasonAndUserInfo) {
  const VVTException bare = VVTException::exceptionWithName("TSomething");
  EXPECT_EQ(bare.reason(), "unknown");
  EXPECT_TRUE(bare.userInfo().isAbsent());
  EXPECT_EQ(bare.description(), "TSomething: unknown");

  const VVTException withReason = VVTException::exceptionWithName("TSomething", "went wrong");
  EXPECT_EQ(withReason.description(), "TSomething: went wrong");
  EXPECT_STREQ(withReason.what(), "TSomething: went wrong");

  const plat::Error error{"VVTDomain", 7, plat::Value()};
  const VVTException withError = VVTException::exceptionWithName("TSomething", "went wrong", error);
  ASSERT_TRUE(withError.error().has_value());
  EXPECT_EQ(withError.userInfo()["error"], plat::Value(error.description()));
  EXPECT_EQ(withError.description(), "TSomething: went wrong\n  userInfo = " + withError.userInfo().description());
}

TEST(VVTExceptionTest, ProtocolAndTransportExceptionsCarryTheirFixedNames) {
  const VVTProtocolException protocol("Required field 'ts' is not set.");
  EXPECT_EQ(protocol.name(), "TProtocolException");
  EXPECT_EQ(protocol.description(), "TProtocolException: Required field 'ts' is not set.");

  const VVTTransportException transport =
      VVTTransportException::exceptionWithReason("Not enough bytes remain in buffer");
  EXPECT_EQ(transport.name(), "TTransportException");
  EXPECT_FALSE(transport.error().has_value());

  // Both are caught as the common base.
  try {
    throw transport;
  } catch (const VVTException& e) {
    EXPECT_EQ(e.reason(), "Not enough bytes remain in buffer");
  }
}

}  // namespace
