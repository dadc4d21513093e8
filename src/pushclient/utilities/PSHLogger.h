#pragma once
// The push client's logger: named loggers linked into a tree by dotted names,
// one registry that hands them out, and the output routine that writes a
// prefixed line to the system log. One logger per component: a logger's name
// is a component or class name, never text being logged.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "pushclient/utilities/PSHLevel.h"

class PSHLoggerController;

// Writes one system-log line: the level's prefix followed by the text.
// Absent text writes nothing.
class PSHLogLog {
 public:
  static void info(std::optional<std::string_view> text);   // "VAredLog: "
  static void debug(std::optional<std::string_view> text);  // "VAredLog DEBUG: "
  static void warn(std::optional<std::string_view> text);   // "VAredLog WARN: "
  static void error(std::optional<std::string_view> text);  // "VAredLog ERROR: "
  static void test(std::optional<std::string_view> text);   // writes nothing
};

class PSHLogger {
 public:
  explicit PSHLogger(std::string name);
  virtual ~PSHLogger() = default;
  PSHLogger(const PSHLogger&) = delete;
  PSHLogger& operator=(const PSHLogger&) = delete;

  // The logger of a class of the push client, from the shared controller
  // (see PSHLoggerController::loggerForClass).
  static std::shared_ptr<PSHLogger> loggerForClass(std::string_view className,
                                                   const std::vector<std::string>& superclasses = {"NSObject"});
  // The logger of a dotted name, from the shared controller.
  static std::shared_ptr<PSHLogger> loggerForName(std::string_view name);

  const std::string& name() const { return name_; }

  // The logger's own level; null when it has none (it then lets everything
  // through its own check and takes its effective level from its parents).
  const PSHLevel* level() const;
  virtual void setLevel(const PSHLevel* level);

  std::shared_ptr<PSHLogger> parent() const;
  void setParent(std::shared_ptr<PSHLogger> parent);
  bool additivity() const;
  void setAdditivity(bool additivity);
  std::shared_ptr<PSHLoggerController> repository() const;
  void setRepository(std::weak_ptr<PSHLoggerController> repository);

  // The first level found walking up from this logger; null (with the line
  // "Root Logger Not Found!") when there is none.
  virtual const PSHLevel* effectiveLevel() const;
  // The level passes the controller's limit and is at least the effective level.
  bool isEnabledFor(const PSHLevel& level) const;

  // Writes `message` when the level's value is at least this logger's own
  // level value (no own level counts as 0); parents are not consulted. ERROR,
  // WARN and DEBUG have their own prefixes; FORCE and INFO write the plain
  // one; TEST, OFF, ALL and no level write nothing. The internal message
  // carries detailed diagnostics and is never written.
  void logMessage(std::optional<std::string_view> message, std::optional<std::string_view> internalMessage,
                  const PSHLevel* level) const;
  // logMessage with the written message only, or with the internal one only.
  void log(std::string_view message, const PSHLevel& level) const { logMessage(message, std::nullopt, &level); }
  void logInternal(std::string_view internalMessage, const PSHLevel& level) const {
    logMessage(std::nullopt, internalMessage, &level);
  }

 private:
  const std::string name_;
  // The level and the links change from any thread while others log.
  mutable std::mutex mutex_;
  const PSHLevel* level_ = nullptr;
  std::shared_ptr<PSHLogger> parent_;
  bool additivity_ = true;
  std::weak_ptr<PSHLoggerController> repository_;
};

// A class name as a template argument (of PSHClassLogger).
template <size_t N>
struct PSHClassName {
  constexpr PSHClassName(const char (&name)[N]) {  // implicit: written as a literal
    for (size_t i = 0; i < N; ++i) chars[i] = name[i];
  }
  char chars[N];
};

// The logger of a class of the push client, asked of the shared controller on
// first use and kept for the process: PSHClassLogger<"PSHSession">().
template <PSHClassName Name>
const std::shared_ptr<PSHLogger>& PSHClassLogger() {
  static const std::shared_ptr<PSHLogger> logger = PSHLogger::loggerForClass(Name.chars);
  return logger;
}

// The root of the tree, named "root"; it always has a level.
class PSHRootLogger : public PSHLogger {
 public:
  explicit PSHRootLogger(const PSHLevel& level);
  // A null level is refused with the error line "You have tried to set a null
  // level to root".
  void setLevel(const PSHLevel* level) override;
  const PSHLevel* effectiveLevel() const override { return level(); }
};

// The registry: hands out one logger per name and links each to the logger of
// its longest registered dotted prefix (the root when there is none). Loggers
// made before their prefix get it as parent once it is made.
class PSHLoggerController : public std::enable_shared_from_this<PSHLoggerController> {
 public:
  // The first call makes the shared controller, with a root at `level` and
  // `level` as the level of new loggers; later calls return it unchanged.
  static std::shared_ptr<PSHLoggerController> startLoggerWithLevel(const PSHLevel& level);
  // The shared controller, started at INFO when nothing started it.
  static std::shared_ptr<PSHLoggerController> shareLoggerController();
  // A controller of its own, apart from the shared one.
  static std::shared_ptr<PSHLoggerController> create(const PSHLevel& level);

  // The logger of a class: the one cached under the class name, else the
  // logger of its pseudo full name (the superclass chain from the root class,
  // then the class, joined by "."), cached under the class name. An empty
  // class name gives null.
  std::shared_ptr<PSHLogger> loggerForClass(std::string_view className,
                                            const std::vector<std::string>& superclasses = {"NSObject"});
  // The registered logger of the name, or a new one at the current level.
  std::shared_ptr<PSHLogger> loggerForName(std::string_view name);

  // The level given to loggers made from now on; loggers that exist keep theirs.
  void setLevel(const PSHLevel& level);
  const PSHLevel& currentLevel() const;

  std::shared_ptr<PSHRootLogger> rootLogger() const { return root_; }
  // Every logger made, the root first.
  std::vector<std::shared_ptr<PSHLogger>> currentLoggers() const;
  const PSHLevel& limitedLevel() const;
  void setLimitedLevelName(std::optional<std::string_view> name);
  int32_t limitedLevelInt() const { return 0; }
  // True when `value` lies below the controller's limit.
  bool isDisabled(int32_t value) const { return limitedLevelInt() > value; }

  explicit PSHLoggerController(std::shared_ptr<PSHRootLogger> root);

 private:
  using Waiting = std::vector<std::shared_ptr<PSHLogger>>;
  using Node = std::variant<std::shared_ptr<PSHLogger>, Waiting>;

  std::shared_ptr<PSHLogger> registerLoggerLocked(const std::string& name);
  void linkParentLocked(const std::shared_ptr<PSHLogger>& logger);

  mutable std::mutex mutex_;
  std::shared_ptr<PSHRootLogger> root_;
  std::map<std::string, Node, std::less<>> repository_;
  std::map<std::string, std::shared_ptr<PSHLogger>, std::less<>> classLoggers_;
  std::vector<std::shared_ptr<PSHLogger>> loggers_;
  const PSHLevel* limitedLevel_;
  const PSHLevel* currentLevel_;
};

// "[TRACING] [FILE: <file>  METHOD: <method>  LINE: <line>]", ending the
// internal messages of failure paths.
std::string PSHTraceText(std::string_view file, std::string_view method, int line);
#define PSH_TRACE_TEXT() PSHTraceText(__FILE__, __func__, __LINE__)
