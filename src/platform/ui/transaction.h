#pragma once
// Layer transactions: a group of layer changes, and whether the changes in it
// may run their implicit actions. Layers here apply every change at once;
// the flag is kept for the code that asks, nested transactions inheriting it.

namespace plat {

// Main thread only.
class Transaction {
 public:
  static void begin();
  // Ends the innermost transaction; without one, does nothing.
  static void commit();
  // Sets the flag of the innermost transaction (of none: ignored).
  static void setDisableActions(bool disable);
  // The innermost transaction's flag; false outside every transaction.
  static bool disableActions();
  static int depth();
};

}  // namespace plat
