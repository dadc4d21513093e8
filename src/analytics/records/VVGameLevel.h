#pragma once
// A level of a game being played: its name, when it started and how long it
// has run. Kept in memory only: archiving writes nothing and restores nothing.

#include <memory>
#include <string>

class VVGameLevel {
 public:
  explicit VVGameLevel(std::string name);
  static std::shared_ptr<VVGameLevel> levelWithName(std::string name) {
    return std::make_shared<VVGameLevel>(std::move(name));
  }

  const std::string& name() const { return name_; }
  // Seconds since 1970 when the level (or its last resumption) began.
  double ts() const { return ts_; }
  void setTs(double ts) { ts_ = ts; }
  // Seconds played so far.
  double du() const { return du_; }
  void setDu(double du) { du_ = du; }
  bool running() const { return running_; }
  void setRunning(bool running) { running_ = running; }

 private:
  std::string name_;
  double ts_;
  double du_ = 0;
  bool running_ = true;
};
