/*
 * Keeps the main thread's open transactions as a stack of flags, one per begin, with the top one
 * answering for the innermost.
 */
#include "platform/ui/transaction.h"

#include <vector>

#include "platform/foundation/runloop/thread_checker.h"

namespace plat {

namespace {

std::vector<bool>& stack() {
  static std::vector<bool> flags;
  return flags;
}

}  // namespace

void Transaction::begin() {
  ThreadChecker::mainThread().assertOnValidThread("Transaction::begin");
  // The new level starts from the enclosing flag: after setDisableActions(true), a nested begin
  // also reads true, and commit uncovers the outer value.
  stack().push_back(disableActions());
}

void Transaction::commit() {
  ThreadChecker::mainThread().assertOnValidThread("Transaction::commit");
  if (!stack().empty()) stack().pop_back();
}

void Transaction::setDisableActions(bool disable) {
  ThreadChecker::mainThread().assertOnValidThread("Transaction::setDisableActions");
  if (!stack().empty()) stack().back() = disable;
}

bool Transaction::disableActions() { return !stack().empty() && stack().back(); }

int Transaction::depth() { return static_cast<int>(stack().size()); }

}  // namespace plat
