#include "cardscanner/CardEyePerformWithoutAnimation.h"

#include "platform/ui/transaction.h"

void CardEyePerformWithoutAnimation(const std::function<void()>& block) {
  plat::Transaction::begin();
  plat::Transaction::setDisableActions(true);
  // Committed even when the block throws, so that later changes animate again.
  struct Commit {
    ~Commit() { plat::Transaction::commit(); }
  } commit;
  if (block) block();
}
