#pragma once
// An OpenGL ES 2 rendering context without a window, and the scope that makes
// it current on the calling thread for one operation and then gives back the caller's.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "platform/foundation/value/error.h"

namespace plat {

inline constexpr const char* kGLErrorDomain = "GLErrorDomain";
// No display to render on (no EGL, or no surfaceless platform).
inline constexpr int64_t kGLErrorNoDisplay = 1;
// The display refused to make an OpenGL ES 2 context.
inline constexpr int64_t kGLErrorNoContext = 2;

class GLCurrentScope;

// Renders offscreen only: draw into framebuffer objects and read them back.
// Contexts share nothing with one another. Any thread may use a context, one
// at a time: a GLCurrentScope on another thread waits for the first to end.
class GLContext {
  struct Passkey {};

 public:
  // A new context on the process's surfaceless display. Null, with *error set
  // when given, when there is no display or it makes no context.
  static std::shared_ptr<GLContext> create(Error* error = nullptr);

  GLContext(Passkey, void* display, void* context);
  ~GLContext();
  GLContext(const GLContext&) = delete;
  GLContext& operator=(const GLContext&) = delete;

  // Whether this context is the calling thread's current one.
  bool isCurrent() const;

  // Test hook: while set, making this context current fails as it does for a
  // lost context, so that callers' failure paths can be exercised.
  void setMakeCurrentFailsForTesting(bool fails) { makeCurrentFails_ = fails; }

 private:
  friend class GLCurrentScope;

  void* display_;
  void* context_;
  // Held by every scope of this context: a context may be current on one
  // thread only, so a second thread waits instead of failing to bind it.
  std::recursive_mutex useMutex_;
  std::atomic<bool> makeCurrentFails_{false};
};

// Makes `context` current on this thread until the scope ends, then makes the
// caller's previous context (or none) current again. When another context was
// current it is flushed first, so its queued work is not held up. Scopes nest:
// an inner scope of the same context finds it current and changes nothing.
// Holding scopes of two contexts at once on two threads in opposite orders
// deadlocks; nothing here nests different contexts.
class GLCurrentScope {
 public:
  explicit GLCurrentScope(std::shared_ptr<GLContext> context);
  ~GLCurrentScope();
  GLCurrentScope(const GLCurrentScope&) = delete;
  GLCurrentScope& operator=(const GLCurrentScope&) = delete;

  // False when the context could not be made current: the caller's context is
  // current again and no GL call may be made in this scope.
  bool isCurrent() const { return current_; }

 private:
  std::shared_ptr<GLContext> context_;
  std::unique_lock<std::recursive_mutex> lock_;
  void* previousDisplay_ = nullptr;
  void* previousDraw_ = nullptr;
  void* previousRead_ = nullptr;
  void* previousContext_ = nullptr;
  bool switched_ = false;  // this scope made the context current and must restore
  bool current_ = false;
};

}  // namespace plat
