/*
 * Checks that the disable-actions flag belongs to the innermost open transaction: begin takes over
 * the outer value, a change stays inside, and commit drops it.
 */
#include "platform/ui/transaction.h"

#include <gtest/gtest.h>

namespace {

TEST(Transaction, NestedTransactionsInheritAndRestoreTheFlag) {
  EXPECT_FALSE(plat::Transaction::disableActions());
  plat::Transaction::setDisableActions(true);  // outside a transaction: ignored
  EXPECT_FALSE(plat::Transaction::disableActions());

  plat::Transaction::begin();
  plat::Transaction::setDisableActions(true);
  plat::Transaction::begin();
  EXPECT_TRUE(plat::Transaction::disableActions()) << "inherited";
  // Changes the inner level only; the outer one still holds true.
  plat::Transaction::setDisableActions(false);
  EXPECT_FALSE(plat::Transaction::disableActions());
  plat::Transaction::commit();
  EXPECT_TRUE(plat::Transaction::disableActions()) << "the outer one's flag is back";
  plat::Transaction::commit();
  EXPECT_FALSE(plat::Transaction::disableActions());
  plat::Transaction::commit();  // one too many: nothing happens
  // The extra commit leaves the depth at 0, not -1.
  EXPECT_EQ(plat::Transaction::depth(), 0);
}

}  // namespace
