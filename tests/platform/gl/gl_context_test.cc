/*
 * Checks how GLCurrentScope makes a GLContext current, gives back the one that was current before,
 * and lets threads share a context in turns. The fixture creates two contexts and skips the test
 * where the first cannot be made. Tests enter a scope before issuing GL calls, since those act on
 * whatever context is current, and PixelTarget supplies a one-pixel framebuffer whose colour shows
 * which clear reached it.
 */
#include "platform/gl/gl_context.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <thread>
#include <vector>

#include "platform/gl/gl_api.h"

namespace {

using plat::GLContext;
using plat::GLCurrentScope;

std::shared_ptr<GLContext> makeContext(std::string* whyNot) {
  plat::Error error;
  auto context = GLContext::create(&error);
  // The reason is written only on failure, so whyNot must point to a string but may hold an old
  // value after success.
  if (context == nullptr) *whyNot = error.description();
  return context;
}

// A 1×1 RGBA framebuffer in the current context, to see what a clear left.
struct PixelTarget {
  GLuint framebuffer = 0;
  GLuint renderbuffer = 0;
  // Needs a current context, and leaves the new framebuffer bound. There is no destructor that
  // deletes the objects, so they stay usable in the context after the PixelTarget itself is gone.
  PixelTarget() {
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glGenRenderbuffers(1, &renderbuffer);
    glBindRenderbuffer(GL_RENDERBUFFER, renderbuffer);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8_OES, 1, 1);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, renderbuffer);
  }
  // Static because it works on whichever framebuffer is bound, not on a particular target. A red
  // of 1.0 reads back as 255 in the first byte.
  static std::array<uint8_t, 4> clearAndRead(float red) {
    glClearColor(red, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    std::array<uint8_t, 4> pixel{};
    glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel.data());
    return pixel;
  }
};

class GLContextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string whyNot;
    first_ = makeContext(&whyNot);
    // Skipping in SetUp keeps the test body from running, so the tests use first_ without a null
    // check. Once one context works, failing to get a second is a real failure.
    if (first_ == nullptr) GTEST_SKIP() << "no OpenGL ES 2 context on this machine: " << whyNot;
    second_ = makeContext(&whyNot);
    ASSERT_NE(second_, nullptr) << whyNot;
  }

  std::shared_ptr<GLContext> first_;
  std::shared_ptr<GLContext> second_;
};

TEST_F(GLContextTest, ScopeMakesTheContextCurrentAndReleasesItAfterwards) {
  EXPECT_FALSE(first_->isCurrent());
  {
    GLCurrentScope scope(first_);
    ASSERT_TRUE(scope.isCurrent());
    EXPECT_TRUE(first_->isCurrent());
    EXPECT_NE(glGetString(GL_VERSION), nullptr);
    PixelTarget target;
    EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
    EXPECT_EQ(PixelTarget::clearAndRead(1.0f)[0], 255);
  }
  EXPECT_FALSE(first_->isCurrent());
}

TEST_F(GLContextTest, NestedScopesOfOneContextKeepItCurrentUntilTheOuterEnds) {
  GLCurrentScope outer(first_);
  ASSERT_TRUE(outer.isCurrent());
  {
    GLCurrentScope inner(first_);
    EXPECT_TRUE(inner.isCurrent());
  }
  EXPECT_TRUE(first_->isCurrent());
}

TEST_F(GLContextTest, ScopeOfAnotherContextGivesTheCallersContextBackWithItsState) {
  GLCurrentScope outer(first_);
  ASSERT_TRUE(outer.isCurrent());
  PixelTarget target;
  ASSERT_EQ(PixelTarget::clearAndRead(1.0f)[0], 255);
  {
    GLCurrentScope inner(second_);
    ASSERT_TRUE(inner.isCurrent());
    EXPECT_TRUE(second_->isCurrent());
    EXPECT_FALSE(first_->isCurrent());
    // The second context has its own objects: nothing of the first is bound here.
    GLint bound = -1;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
    EXPECT_EQ(bound, 0);
  }
  EXPECT_TRUE(first_->isCurrent());
  // Generated framebuffer names are never 0, so this starting value cannot pass for the expected
  // binding if the query writes nothing.
  GLint bound = 0;
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
  EXPECT_EQ(static_cast<GLuint>(bound), target.framebuffer);
}

TEST_F(GLContextTest, FailedMakeCurrentLeavesTheCallersContextCurrent) {
  // The setting lasts until it is cleared below, so it covers a failure with no context current
  // and one inside a scope of first_.
  second_->setMakeCurrentFailsForTesting(true);
  {
    GLCurrentScope alone(second_);
    EXPECT_FALSE(alone.isCurrent());
    EXPECT_FALSE(second_->isCurrent());
  }
  GLCurrentScope outer(first_);
  ASSERT_TRUE(outer.isCurrent());
  {
    GLCurrentScope inner(second_);
    EXPECT_FALSE(inner.isCurrent());
  }
  EXPECT_TRUE(first_->isCurrent());
  second_->setMakeCurrentFailsForTesting(false);
  GLCurrentScope again(second_);
  EXPECT_TRUE(again.isCurrent());
}

TEST_F(GLContextTest, ThreadsTakeTurnsWithOneContext) {
  {
    // Objects made on this thread are used from the others.
    GLCurrentScope scope(first_);
    ASSERT_TRUE(scope.isCurrent());
    PixelTarget target;
  }
  std::atomic<int> failures{0};
  // Each turn holds the scope across both the clear and the read. The workers bind nothing
  // themselves, because the framebuffer binding belongs to the context and travels with it from
  // thread to thread.
  auto worker = [&](float red, uint8_t expected) {
    for (int i = 0; i < 200; ++i) {
      GLCurrentScope scope(first_);
      if (!scope.isCurrent()) {
        ++failures;
        continue;
      }
      // Another thread's clear between these two calls would show here.
      if (PixelTarget::clearAndRead(red)[0] != expected) ++failures;
    }
  };
  std::thread a(worker, 0.0f, 0);
  std::thread b(worker, 1.0f, 255);
  a.join();
  b.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_FALSE(first_->isCurrent());
}

}  // namespace
