/*
 * Hands out named loggers, links them into a tree and writes the messages that pass a logger's
 * level. PSHLogger's static calls go to the shared controller, where registerLoggerLocked makes a
 * logger and linkParentLocked finds its parent. For each name, repository_ holds either the logger
 * or a list of loggers waiting for it. A message goes through logMessage to PSHLogLog and
 * writeLine. The controller and each logger have their own mutex; the controller calls logger
 * accessors while holding its own, so a logger must not call the controller under its lock.
 */
#include "pushclient/utilities/PSHLogger.h"

#include "platform/foundation/log/log.h"

namespace {

void writeLine(std::string_view prefix, std::optional<std::string_view> text) {
  // Absent text, which is what logInternal passes on, ends here. Empty text that is present still
  // writes the bare prefix.
  if (!text) return;
  std::string line;
  line.reserve(prefix.size() + text->size());
  line.append(prefix).append(*text);
  plat::logLine(line);
}

// Guards the shared controller's creation.
std::mutex& sharedControllerMutex() {
  // A function-local static is built on first use, so a logger requested during another file's
  // static initialization finds the mutex ready.
  static std::mutex mutex;
  return mutex;
}
std::shared_ptr<PSHLoggerController>& sharedControllerStorage() {
  static std::shared_ptr<PSHLoggerController> controller;
  return controller;
}

}  // namespace

void PSHLogLog::info(std::optional<std::string_view> text) { writeLine("VAredLog: ", text); }
void PSHLogLog::debug(std::optional<std::string_view> text) { writeLine("VAredLog DEBUG: ", text); }
void PSHLogLog::warn(std::optional<std::string_view> text) { writeLine("VAredLog WARN: ", text); }
void PSHLogLog::error(std::optional<std::string_view> text) { writeLine("VAredLog ERROR: ", text); }
void PSHLogLog::test(std::optional<std::string_view>) {}

PSHLogger::PSHLogger(std::string name) : name_(std::move(name)) {}

std::shared_ptr<PSHLogger> PSHLogger::loggerForClass(std::string_view className,
                                                     const std::vector<std::string>& superclasses) {
  return PSHLoggerController::shareLoggerController()->loggerForClass(className, superclasses);
}

std::shared_ptr<PSHLogger> PSHLogger::loggerForName(std::string_view name) {
  return PSHLoggerController::shareLoggerController()->loggerForName(name);
}

const PSHLevel* PSHLogger::level() const {
  std::lock_guard lock(mutex_);
  return level_;
}

void PSHLogger::setLevel(const PSHLevel* level) {
  std::lock_guard lock(mutex_);
  // Only the pointer is kept, so the level object must outlive the logger.
  level_ = level;
}

std::shared_ptr<PSHLogger> PSHLogger::parent() const {
  std::lock_guard lock(mutex_);
  return parent_;
}

void PSHLogger::setParent(std::shared_ptr<PSHLogger> parent) {
  std::lock_guard lock(mutex_);
  parent_ = std::move(parent);
}

bool PSHLogger::additivity() const {
  std::lock_guard lock(mutex_);
  return additivity_;
}

void PSHLogger::setAdditivity(bool additivity) {
  std::lock_guard lock(mutex_);
  additivity_ = additivity;
}

std::shared_ptr<PSHLoggerController> PSHLogger::repository() const {
  std::lock_guard lock(mutex_);
  // Gives null once the controller is gone; isEnabledFor then skips the controller's check.
  return repository_.lock();
}

void PSHLogger::setRepository(std::weak_ptr<PSHLoggerController> repository) {
  std::lock_guard lock(mutex_);
  // The reference is weak because the controller owns its loggers; a shared pointer back would
  // form a cycle and keep both alive.
  repository_ = std::move(repository);
}

const PSHLevel* PSHLogger::effectiveLevel() const {
  if (const PSHLevel* own = level()) return own;
  // Each step takes only the lock of the logger it reads.
  for (std::shared_ptr<PSHLogger> ancestor = parent(); ancestor; ancestor = ancestor->parent()) {
    if (const PSHLevel* found = ancestor->level()) return found;
  }
  // Reached only when the parent chain has run out without a level.
  PSHLogLog::error("Root Logger Not Found!");
  return nullptr;
}

bool PSHLogger::isEnabledFor(const PSHLevel& level) const {
  // limitedLevelInt() is 0, so this check turns away only levels with a negative value.
  if (std::shared_ptr<PSHLoggerController> controller = repository();
      controller && controller->isDisabled(level.levelValue())) {
    return false;
  }
  const PSHLevel* effective = effectiveLevel();
  return effective && level.isGreaterOrEqual(*effective);
}

void PSHLogger::logMessage(std::optional<std::string_view> message, std::optional<std::string_view>,
                           const PSHLevel* level) const {
  if (!level) return;
  const PSHLevel* own = this->level();
  // With an own level of value 3, a message of value 2 is dropped and one of value 3 goes on.
  // Without an own level, only negative values are dropped.
  if (level->levelValue() < (own ? own->levelValue() : 0)) return;
  if (*level == PSHLevel::error()) return PSHLogLog::error(message);
  if (*level == PSHLevel::warn()) return PSHLogLog::warn(message);
  if (*level == PSHLevel::debug()) return PSHLogLog::debug(message);
  if (*level == PSHLevel::force() || *level == PSHLevel::info()) return PSHLogLog::info(message);
  // TEST goes to the test output, which writes nothing; OFF and ALL name no output.
}

// The qualified call stores the level directly; the null test in the override is not needed for a
// reference.
PSHRootLogger::PSHRootLogger(const PSHLevel& level) : PSHLogger("root") { PSHLogger::setLevel(&level); }

void PSHRootLogger::setLevel(const PSHLevel* level) {
  if (!level) {
    PSHLogLog::error("You have tried to set a null level to root");
    return;
  }
  PSHLogger::setLevel(level);
}

// currentLevel_ is read through the member root_, because the parameter has been moved from by
// then. This relies on root_ being declared before currentLevel_ and on the root not being null.
PSHLoggerController::PSHLoggerController(std::shared_ptr<PSHRootLogger> root)
    : root_(std::move(root)), limitedLevel_(&PSHLevel::info()), currentLevel_(root_->level()) {
  // The root is listed but not entered in repository_, so loggerForName("root") makes an ordinary
  // logger below it.
  loggers_.push_back(root_);
}

std::shared_ptr<PSHLoggerController> PSHLoggerController::create(const PSHLevel& level) {
  auto controller = std::make_shared<PSHLoggerController>(std::make_shared<PSHRootLogger>(level));
  // This link needs a shared pointer that already owns the controller, so it cannot be made in the
  // constructor.
  controller->root_->setRepository(controller);
  return controller;
}

std::shared_ptr<PSHLoggerController> PSHLoggerController::startLoggerWithLevel(const PSHLevel& level) {
  std::lock_guard lock(sharedControllerMutex());
  std::shared_ptr<PSHLoggerController>& shared = sharedControllerStorage();
  // Test and creation happen under one lock, so two threads starting together get the same
  // controller.
  if (!shared) shared = create(level);
  return shared;
}

std::shared_ptr<PSHLoggerController> PSHLoggerController::shareLoggerController() {
  return startLoggerWithLevel(PSHLevel::normal());
}

std::shared_ptr<PSHLogger> PSHLoggerController::loggerForClass(std::string_view className,
                                                               const std::vector<std::string>& superclasses) {
  if (className.empty()) return nullptr;
  std::lock_guard lock(mutex_);
  // The cache is keyed by class name alone: a later call with the same class but other
  // superclasses gets the first logger.
  if (auto cached = classLoggers_.find(className); cached != classLoggers_.end()) return cached->second;
  std::string fullName;
  // For "PSHSession" with the default superclasses this builds "NSObject.PSHSession", the name
  // under which loggerForName finds the same logger.
  for (const std::string& superclass : superclasses) fullName.append(superclass).append(".");
  fullName.append(className);
  std::shared_ptr<PSHLogger> logger = registerLoggerLocked(fullName);
  classLoggers_.emplace(std::string(className), logger);
  return logger;
}

std::shared_ptr<PSHLogger> PSHLoggerController::loggerForName(std::string_view name) {
  std::lock_guard lock(mutex_);
  return registerLoggerLocked(std::string(name));
}

// The caller must hold mutex_. It is not recursive, so neither this method nor linkParentLocked
// may call a public method that takes it.
std::shared_ptr<PSHLogger> PSHLoggerController::registerLoggerLocked(const std::string& name) {
  auto found = repository_.find(name);
  if (found != repository_.end()) {
    // An entry that is still a waiting list falls through, and `found` is used again below to turn
    // it into a logger.
    if (auto* logger = std::get_if<std::shared_ptr<PSHLogger>>(&found->second)) return *logger;
  }
  auto logger = std::make_shared<PSHLogger>(name);
  logger->setRepository(weak_from_this());
  if (found == repository_.end()) {
    // A name nobody waits for: it gets the level current now.
    logger->setLevel(currentLevel_);
    repository_.emplace(name, logger);
  } else {
    // Loggers made earlier under this name's dotted prefix wait for it: it
    // becomes their parent unless they already have a closer one. It keeps no
    // level of its own.
    Waiting waiting = std::move(std::get<Waiting>(found->second));
    found->second = logger;
    for (const std::shared_ptr<PSHLogger>& child : waiting) {
      std::shared_ptr<PSHLogger> oldParent = child->parent();
      // Suppose "a.b.c" is made first, then "a.b", then "a". When "a" arrives, "a.b.c" already has
      // "a.b" as parent, which begins with "a", and keeps it; "a.b" still hangs from the root and
      // moves under "a".
      if (!oldParent || oldParent->name().compare(0, name.size(), name) != 0) child->setParent(logger);
    }
  }
  linkParentLocked(logger);
  loggers_.push_back(logger);
  return logger;
}

void PSHLoggerController::linkParentLocked(const std::shared_ptr<PSHLogger>& logger) {
  const std::string& name = logger->name();
  // Each dotted prefix, longest first: "a.b.c" looks at "a.b", then "a".
  std::vector<size_t> prefixLengths;
  // A dot's index equals the length of the prefix before it: "a.b.c" records 1 and 3.
  for (size_t dot = name.find('.'); dot != std::string::npos; dot = name.find('.', dot + 1)) {
    prefixLengths.push_back(dot);
  }
  for (auto length = prefixLengths.rbegin(); length != prefixLengths.rend(); ++length) {
    std::string prefix = name.substr(0, *length);
    auto found = repository_.find(prefix);
    if (found == repository_.end()) {
      // The placeholder lets a logger made later under this prefix find the ones that should
      // become its children.
      repository_.emplace(std::move(prefix), Waiting{logger});
    } else if (auto* parent = std::get_if<std::shared_ptr<PSHLogger>>(&found->second)) {
      logger->setParent(*parent);
      // Shorter prefixes need no entry for this logger, because the parent found was itself linked
      // to them or is waiting for them.
      return;
    } else {
      std::get<Waiting>(found->second).push_back(logger);
    }
  }
  // No prefix has a logger yet. The root serves as parent until one of the waiting lists is taken
  // up.
  logger->setParent(root_);
}

void PSHLoggerController::setLevel(const PSHLevel& level) {
  std::lock_guard lock(mutex_);
  currentLevel_ = &level;
}

const PSHLevel& PSHLoggerController::currentLevel() const {
  std::lock_guard lock(mutex_);
  return *currentLevel_;
}

std::vector<std::shared_ptr<PSHLogger>> PSHLoggerController::currentLoggers() const {
  std::lock_guard lock(mutex_);
  // Returns a copy, so the caller can walk it without the lock while other threads add loggers.
  return loggers_;
}

const PSHLevel& PSHLoggerController::limitedLevel() const {
  std::lock_guard lock(mutex_);
  return *limitedLevel_;
}

void PSHLoggerController::setLimitedLevelName(std::optional<std::string_view> name) {
  const PSHLevel* level = PSHLevel::levelWithName(name);
  std::lock_guard lock(mutex_);
  // A name that yields no level sets the limit back to INFO; the previous limit is not kept.
  limitedLevel_ = level ? level : &PSHLevel::info();
}

std::string PSHTraceText(std::string_view file, std::string_view method, int line) {
  // Keeps what follows the last slash: "a/b/c.cc" becomes "c.cc", and a path without a slash stays
  // whole.
  const size_t slash = file.rfind('/');
  if (slash != std::string_view::npos) file.remove_prefix(slash + 1);
  return plat::format("[TRACING] [FILE: %@  METHOD: %@  LINE: %d]", file, method, line);
}
