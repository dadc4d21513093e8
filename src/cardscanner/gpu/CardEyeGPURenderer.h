#pragma once
// One offscreen OpenGL ES 2 pipeline of the scanner's image filters: a context,
// a shader program, a framebuffer of a fixed size and an input texture, drawing one textured quad.

#include <opencv2/core/core_c.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cardscanner/core/CardEyeBitmapImage.h"
#include "cardscanner/core/CardEyeIplImage.h"
#include "platform/gl/gl_api.h"
#include "platform/gl/gl_context.h"

// The uniform location given for a name the program does not have, or when
// the context could not be made current.
inline constexpr GLuint kCardEyeNoUniform = 0xFFFFFFFFu;

// Used from one thread at a time; its context may be current on one thread only.
// Every operation that touches GL reports whether it did its work: an
// operation whose context cannot be made current, or whose GL calls fail,
// returns false (or null) and writes nothing.
class CardEyeGPURenderer {
  struct Passkey {};

 public:
  // Null unless a context could be made and the two shaders compiled and linked.
  static std::shared_ptr<CardEyeGPURenderer> initWithSize(CardEyeSize size, const std::string& vertexShaderSrc,
                                                          const std::string& fragmentShaderSrc);

  CardEyeGPURenderer(Passkey, CardEyeSize size);
  // Waits for the context's GPU work (finish) before the context goes.
  ~CardEyeGPURenderer();
  CardEyeGPURenderer(const CardEyeGPURenderer&) = delete;
  CardEyeGPURenderer& operator=(const CardEyeGPURenderer&) = delete;

  // Runs the block with this renderer's context current (making the context
  // on first use) and then makes the caller's context current again. False,
  // without running the block, when there is no context or it cannot be made
  // current. Calls nest.
  bool withContextDo(const std::function<void()>& block);

  // Framebuffer and renderbuffer of `size`, the quad's buffers and the input
  // texture, left bound in the context. False when GL refused any of them.
  bool setupGL();
  bool compileProgramWithVertexShaderSrc(const std::string& vertexShaderSrc, const std::string& fragmentShaderSrc);
  // Clears the framebuffer to opaque black.
  bool prepareForUse();
  // Binds the input texture with linear filtering and clamp-to-edge wrapping.
  bool prepareTexture();
  // Draws the quad into the viewport (0, 0, size). A size beyond the
  // renderer's own (which the framebuffer could not hold) is refused.
  bool renderToSize(CardEyeSize size);
  // The location of a uniform of the program, kCardEyeNoUniform when unknown.
  GLuint uniformIndex(const std::string& name);

  // Uploads an 8-bit grey, RGB or RGB-and-padding bitmap as an RGBA texture.
  bool setInputTextureUIImage(const CardEyeBitmapImage& image);
  // Uploads an 8-bit one-channel image (the whole image, its region of
  // interest aside) as a luminance texture, row by row at its own row stride.
  bool setInputTextureIplImage(const IplImage* image);

  // Uploads two 8-bit one-channel images of one size as one luminance-alpha
  // texture: the first in the colour components, the second in alpha. One
  // draw then warps both, each sampled as it would be alone.
  bool setInputTextureIplImagePair(const IplImage* first, const IplImage* second);

  bool renderUIImage(const CardEyeBitmapImage& image, CardEyeSize size);
  bool renderIplImage(const IplImage* image, CardEyeSize size);
  bool renderIplImagePair(const IplImage* first, const IplImage* second, CardEyeSize size);

  // The framebuffer's lower-left `size` pixels as an RGB bitmap with one
  // padding byte per pixel; row 0 is the framebuffer's bottom row, where an
  // input's row 0 lands. Null when the pixels could not be read.
  std::shared_ptr<CardEyeBitmapImage> captureUIImageOfSize(CardEyeSize size);
  // The first component of the framebuffer's lower-left pixels, the
  // destination's width by its height, into the 8-bit one-channel
  // destination, each row at the destination's row stride (padding bytes
  // untouched). On failure the destination is left as it was.
  bool captureIplImage(IplImage* destination);
  // The same for a pair rendered together: the first component into `first`,
  // the alpha component into `second` (both of one size).
  bool captureIplImagePair(IplImage* first, IplImage* second);

  // Waits until the context's GPU work is done.
  void finish();

  static bool compileShader(GLuint* shader, GLenum type, const std::string& source);
  static bool prepareProgram(GLuint* program, GLuint vertexShader, GLuint fragmentShader);

  GLuint programHandle() const { return programHandle_; }
  GLuint inputTexture() const { return inputTexture_; }
  GLuint positionSlot() const { return positionSlot_; }
  GLuint texCoordSlot() const { return texCoordSlot_; }
  GLuint textureUniform() const { return textureUniform_; }
  const std::shared_ptr<plat::GLContext>& context() const { return context_; }
  void setContext(std::shared_ptr<plat::GLContext> context) { context_ = std::move(context); }
  CardEyeSize size() const { return size_; }

 private:
  // Whether a render or read-back of `size` fits the framebuffer; the whole
  // pixel counts of both sides.
  bool fitsFramebuffer(CardEyeSize size, int* width, int* height) const;
  // Reads the framebuffer's lower-left width × height pixels into readBack_ as RGBA.
  bool readBackPixels(int width, int height);

  CardEyeSize size_;
  std::shared_ptr<plat::GLContext> context_;
  GLuint programHandle_ = 0;
  GLuint inputTexture_ = 0;
  GLuint positionSlot_ = 0;
  GLuint texCoordSlot_ = 0;
  GLuint textureUniform_ = 0;
  // An input whose rows GL cannot step over, packed tight, or a pair's two planes interleaved.
  std::vector<uint8_t> packedRows_;
  // Kept between frames: a camera frame's read-back would otherwise map and
  // fault in fresh pages every time.
  std::vector<uint8_t> readBack_;
  // The input texture's storage, reused while the inputs keep their size and
  // format (format 0: none yet).
  GLenum textureFormat_ = 0;
  int textureWidth_ = 0;
  int textureHeight_ = 0;
  // Uploads into the input texture, replacing its storage only when the size or format changes.
  bool uploadTexture(GLenum format, int width, int height, const void* pixels);
};
