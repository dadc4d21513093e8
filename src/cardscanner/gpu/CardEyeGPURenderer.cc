/*
 * Draws one textured quad into an offscreen framebuffer with the caller's shaders and copies the
 * pixels out. Setup creates the GL objects, then links the program, and leaves framebuffer,
 * buffers and program bound in the context; later draws and reads depend on those bindings. An
 * image is validated, uploaded into the single input texture, drawn at the requested size and then
 * read back by a separate capture call. The GL work runs inside withContextDo, whose nesting lets
 * a compound operation keep the context current across its steps.
 */
#include "cardscanner/gpu/CardEyeGPURenderer.h"

#include <cstring>

#include "cardscanner/core/imv_image_ops.h"
#include "cardscanner/core/imv_plane.h"

namespace {

// Pending errors are dropped before an operation so that its own check sees
// only what it caused. Bounded: a lost context may report errors forever.
void drainErrors() {
  for (int i = 0; i < 64 && glGetError() != GL_NO_ERROR; ++i) {
  }
}

// Takes the first pending error as the verdict, then clears what is left, since GL may hold more
// than one error flag. Needs a current context, as drainErrors does.
bool noError() {
  bool clean = glGetError() == GL_NO_ERROR;
  drainErrors();
  return clean;
}

// The unpack alignment that steps GL from one row to the next at `step`
// bytes, or 0 when none does (a plane padded beyond 8 bytes).
int unpackAlignmentFor(int width, int step) {
  // Width 5 with step 8 matches alignment 8; width 6 with step 6 fails at 8 and 4, which both
  // round it up to 8, and matches 2; width 5 with step 16 matches none.
  for (int alignment : {8, 4, 2, 1}) {
    if (step == (width + alignment - 1) / alignment * alignment) return alignment;
  }
  return 0;
}

// Bytes per pixel of a bitmap the renderer can upload, 0 for one it cannot.
int uploadableBytesPerPixel(const CardEyeBitmapImage& image) {
  if (image.bitsPerComponent != 8 || image.width <= 0 || image.height <= 0) return 0;
  int bytesPerPixel = image.bitsPerPixel / 8;
  bool known = (image.colorSpace == CardEyeColorSpace::Gray && bytesPerPixel == 1) ||
               (image.colorSpace == CardEyeColorSpace::RGB && (bytesPerPixel == 3 || bytesPerPixel == 4));
  // The remainder check is needed because the division above truncates: a grey bitmap of 12 bits
  // per pixel would otherwise pass for one byte.
  if (!known || image.bitsPerPixel % 8 != 0) return 0;
  size_t rowBytes = static_cast<size_t>(image.width) * bytesPerPixel;
  if (image.bytesPerRow < rowBytes) return 0;
  // The last row need not carry its padding: 3 RGB pixels by 2 rows at a stride of 12 need 12 + 9
  // = 21 bytes, not 24.
  if (image.pixels.size() < image.bytesPerRow * static_cast<size_t>(image.height - 1) + rowBytes) return 0;
  return bytesPerPixel;
}

bool isUploadablePlane(const IplImage* image) {
  return imv_is_u8(image, 1) && image->imageData != nullptr && image->width > 0 && image->height > 0 &&
         image->widthStep >= image->width;
}

bool isWritablePlane(const IplImage* image) { return imv_is_u8(image, 1) && image->imageData != nullptr; }

uint8_t* rowOf(IplImage* image, int y) {
  return reinterpret_cast<uint8_t*>(image->imageData) + static_cast<size_t>(y) * image->widthStep;
}

const uint8_t* rowOf(const IplImage* image, int y) {
  return reinterpret_cast<const uint8_t*>(image->imageData) + static_cast<size_t>(y) * image->widthStep;
}

}  // namespace

std::shared_ptr<CardEyeGPURenderer> CardEyeGPURenderer::initWithSize(CardEyeSize size,
                                                                     const std::string& vertexShaderSrc,
                                                                     const std::string& fragmentShaderSrc) {
  auto renderer = std::make_shared<CardEyeGPURenderer>(Passkey{}, size);
  bool ready = false;
  // One outer use of the context keeps it current across the three steps, whose own withContextDo
  // calls nest inside. If no context can be had, the block does not run and ready stays false.
  renderer->withContextDo([&] {
    if (!renderer->setupGL()) return;
    if (!renderer->compileProgramWithVertexShaderSrc(vertexShaderSrc, fragmentShaderSrc)) return;
    ready = renderer->prepareForUse();
  });
  return ready ? renderer : nullptr;
}

CardEyeGPURenderer::CardEyeGPURenderer(Passkey, CardEyeSize size) : size_(size) {}

CardEyeGPURenderer::~CardEyeGPURenderer() { finish(); }

bool CardEyeGPURenderer::withContextDo(const std::function<void()>& block) {
  // The context is made here on first use, so the constructor itself touches no GL; after a failed
  // creation the next call tries again.
  if (context_ == nullptr) {
    context_ = plat::GLContext::create();
    if (context_ == nullptr) return false;
  }
  plat::GLCurrentScope scope(context_);
  if (!scope.isCurrent()) return false;
  if (block) block();
  return true;
}

bool CardEyeGPURenderer::setupGL() {
  bool complete = false;
  withContextDo([&] {
    drainErrors();
    auto width = static_cast<GLsizei>(size_.width);
    auto height = static_cast<GLsizei>(size_.height);

    GLuint framebuffer = 0;
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    GLuint renderbuffer = 0;
    glGenRenderbuffers(1, &renderbuffer);
    glBindRenderbuffer(GL_RENDERBUFFER, renderbuffer);
    // Eight bits of alpha are needed besides colour: a rendered pair carries its second image in
    // that component.
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8_OES, width, height);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, renderbuffer);

    // Position x, y, z in pixels of the framebuffer, then texture u, v; texture
    // (0, 0) sits at pixel (0, 0), so an input's row 0 lands on the bottom row.
    auto w = static_cast<GLfloat>(size_.width);
    auto h = static_cast<GLfloat>(size_.height);
    const GLfloat quad[20] = {w, 0, 0, 1, 0, w, h, 0, 1, 1, 0, h, 0, 0, 1, 0, 0, 0, 0, 0};
    // Two triangles sharing the diagonal from corner 0 (w, 0) to corner 2 (0, h).
    const GLubyte indices[6] = {0, 1, 2, 2, 3, 0};
    GLuint vertexBuffer = 0;
    glGenBuffers(1, &vertexBuffer);
    glBindBuffer(GL_ARRAY_BUFFER, vertexBuffer);
    glBufferData(GL_ARRAY_BUFFER, sizeof(quad), quad, GL_STATIC_DRAW);
    GLuint indexBuffer = 0;
    glGenBuffers(1, &indexBuffer);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indexBuffer);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, sizeof(indices), indices, GL_STATIC_DRAW);

    glGenTextures(1, &inputTexture_);
    // A framebuffer without storage (an empty or oversized renderer) would
    // make every later draw and read-back fail.
    complete = noError() && glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
  });
  return complete;
}

bool CardEyeGPURenderer::compileProgramWithVertexShaderSrc(const std::string& vertexShaderSrc,
                                                           const std::string& fragmentShaderSrc) {
  bool compiled = false;
  withContextDo([&] {
    GLuint vertexShader = 0;
    GLuint fragmentShader = 0;
    if (!compileShader(&vertexShader, GL_VERTEX_SHADER, vertexShaderSrc)) return;
    if (!compileShader(&fragmentShader, GL_FRAGMENT_SHADER, fragmentShaderSrc)) return;
    if (!prepareProgram(&programHandle_, vertexShader, fragmentShader)) return;
    // The program stays current in the context from here on. Later glUniform calls rely on that,
    // since they act on the current program.
    glUseProgram(programHandle_);
    GLint position = glGetAttribLocation(programHandle_, "position");
    GLint texCoord = glGetAttribLocation(programHandle_, "texCoordIn");
    // Linking drops attributes that the shader does not use, and their location is then -1, so a
    // vertex shader must really read both position and texCoordIn to be accepted.
    if (position < 0 || texCoord < 0) return;
    positionSlot_ = static_cast<GLuint>(position);
    texCoordSlot_ = static_cast<GLuint>(texCoord);
    glEnableVertexAttribArray(positionSlot_);
    glEnableVertexAttribArray(texCoordSlot_);
    // An absent sampler gives -1, which survives the round trip through GLuint; glUniform1i
    // ignores location -1 without raising an error.
    textureUniform_ = static_cast<GLuint>(glGetUniformLocation(programHandle_, "texture"));
    compiled = noError();
  });
  return compiled;
}

bool CardEyeGPURenderer::prepareForUse() {
  // The whole framebuffer, never a scissored part: the software renderer
  // records a full clear for each tile at almost no cost, where a scissored
  // one is drawn as a quad of its own.
  return withContextDo([] {
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
  });
}

bool CardEyeGPURenderer::prepareTexture() {
  return withContextDo([this] {
    glBindTexture(GL_TEXTURE_2D, inputTexture_);
    // The default minification filter expects mipmaps, and core ES 2 samples a texture whose sides
    // are not powers of two only with clamped wrapping and no mipmaps. Without these settings such
    // inputs would read as black.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  });
}

// Sides are truncated to whole pixels before the comparison, so 100.9 counts as 100 in both the
// request and the renderer's own size. The outputs are written even when the size is refused.
bool CardEyeGPURenderer::fitsFramebuffer(CardEyeSize size, int* width, int* height) const {
  *width = static_cast<int>(size.width);
  *height = static_cast<int>(size.height);
  return *width > 0 && *height > 0 && *width <= static_cast<int>(size_.width) &&
         *height <= static_cast<int>(size_.height);
}

bool CardEyeGPURenderer::renderToSize(CardEyeSize size) {
  int width = 0;
  int height = 0;
  if (!fitsFramebuffer(size, &width, &height)) return false;
  bool drawn = false;
  withContextDo([&] {
    drainErrors();
    prepareForUse();
    // The viewport does the resizing: when the vertex shader projects the renderer's full size
    // onto clip space, a smaller requested size still shows the whole input, scaled down.
    glViewport(0, 0, width, height);
    // With a vertex buffer bound, the pointer arguments are byte offsets into it: a vertex takes
    // 20 bytes, with the position at 0 and the texture coordinates at 12.
    glVertexAttribPointer(positionSlot_, 3, GL_FLOAT, GL_FALSE, 5 * sizeof(GLfloat), nullptr);
    glVertexAttribPointer(texCoordSlot_, 2, GL_FLOAT, GL_FALSE, 5 * sizeof(GLfloat),
                          reinterpret_cast<const void*>(3 * sizeof(GLfloat)));
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, inputTexture_);
    glUniform1i(static_cast<GLint>(textureUniform_), 0);
    glDrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_BYTE, nullptr);
    drawn = noError();
  });
  return drawn;
}

// GL's -1 for a name it does not find becomes 0xFFFFFFFF as a GLuint, which equals
// kCardEyeNoUniform, so an unknown name and an unavailable context give the same value.
GLuint CardEyeGPURenderer::uniformIndex(const std::string& name) {
  GLuint index = kCardEyeNoUniform;
  withContextDo([&] { index = static_cast<GLuint>(glGetUniformLocation(programHandle_, name.c_str())); });
  return index;
}

// Expanding to four bytes per pixel gives grey and colour input one texture layout; a fourth
// source byte is ignored and replaced by 255.
bool CardEyeGPURenderer::setInputTextureUIImage(const CardEyeBitmapImage& image) {
  int bytesPerPixel = uploadableBytesPerPixel(image);
  if (bytesPerPixel == 0) return false;
  // Opaque pixels, so premultiplying by alpha changes nothing.
  std::vector<uint8_t> rgba(static_cast<size_t>(image.width) * 4 * image.height, 0);
  for (int y = 0; y < image.height; ++y) {
    const uint8_t* in = image.pixels.data() + image.bytesPerRow * static_cast<size_t>(y);
    uint8_t* out = rgba.data() + static_cast<size_t>(image.width) * 4 * y;
    for (int x = 0; x < image.width; ++x, in += bytesPerPixel, out += 4) {
      if (bytesPerPixel == 1) {
        out[0] = out[1] = out[2] = in[0];
      } else {
        out[0] = in[0];
        out[1] = in[1];
        out[2] = in[2];
      }
      out[3] = 255;
    }
  }
  bool uploaded = false;
  withContextDo([&] {
    prepareTexture();
    drainErrors();
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    uploaded = uploadTexture(GL_RGBA, image.width, image.height, rgba.data());
  });
  return uploaded;
}

bool CardEyeGPURenderer::setInputTextureIplImage(const IplImage* image) {
  if (!isUploadablePlane(image)) return false;
  const uint8_t* pixels = reinterpret_cast<const uint8_t*>(image->imageData);
  int alignment = unpackAlignmentFor(image->width, image->widthStep);
  if (alignment == 0) {
    // GL ES 2 cannot be told a row length: rows padded further are packed tight.
    packedRows_.resize(static_cast<size_t>(image->width) * image->height);
    for (int y = 0; y < image->height; ++y) {
      std::memcpy(packedRows_.data() + static_cast<size_t>(y) * image->width,
                  pixels + static_cast<size_t>(y) * image->widthStep, image->width);
    }
    pixels = packedRows_.data();
    alignment = 1;
  }
  bool uploaded = false;
  withContextDo([&] {
    prepareTexture();
    drainErrors();
    glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
    uploaded = uploadTexture(GL_LUMINANCE, image->width, image->height, pixels);
    // Back to GL's initial value, so that the alignment chosen for this plane does not carry over
    // into other uploads.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  });
  return uploaded;
}

bool CardEyeGPURenderer::setInputTextureIplImagePair(const IplImage* first, const IplImage* second) {
  if (!isUploadablePlane(first) || !isUploadablePlane(second) || first->width != second->width ||
      first->height != second->height) {
    return false;
  }
  const int width = first->width;
  const int height = first->height;
  packedRows_.resize(static_cast<size_t>(width) * 2 * height);
  for (int y = 0; y < height; ++y) {
    const uint8_t* a = rowOf(first, y);
    const uint8_t* b = rowOf(second, y);
    uint8_t* out = packedRows_.data() + static_cast<size_t>(y) * width * 2;
    for (int x = 0; x < width; ++x) {
      // Sampling a luminance-alpha texel gives (a, a, a, b), so a shader that passes texels
      // through leaves the first image in red and the second in alpha, where captureIplImagePair
      // picks them up.
      out[2 * x] = a[x];
      out[2 * x + 1] = b[x];
    }
  }
  bool uploaded = false;
  withContextDo([&] {
    prepareTexture();
    drainErrors();
    // Rows are 2 * width bytes without padding, for example 10 bytes at width 5, which an
    // alignment of 4 would wrongly step over as 12.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    uploaded = uploadTexture(GL_LUMINANCE_ALPHA, width, height, packedRows_.data());
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  });
  return uploaded;
}

// Acts on the texture bound by prepareTexture and reads rows at the unpack alignment then in
// force, so the caller must set up both first.
bool CardEyeGPURenderer::uploadTexture(GLenum format, int width, int height, const void* pixels) {
  if (format == textureFormat_ && width == textureWidth_ && height == textureHeight_) {
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, format, GL_UNSIGNED_BYTE, pixels);
    return noError();
  }
  glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(format), width, height, 0, format, GL_UNSIGNED_BYTE, pixels);
  // Storage that failed to come stays unknown, so the next upload makes it anew.
  const bool made = noError();
  textureFormat_ = made ? format : 0;
  textureWidth_ = made ? width : 0;
  textureHeight_ = made ? height : 0;
  return made;
}

bool CardEyeGPURenderer::renderUIImage(const CardEyeBitmapImage& image, CardEyeSize size) {
  bool rendered = false;
  // The && chain stops at the first failure, so a rejected image is not followed by a draw of what
  // the texture held before.
  withContextDo([&] { rendered = prepareForUse() && setInputTextureUIImage(image) && renderToSize(size); });
  return rendered;
}

bool CardEyeGPURenderer::renderIplImage(const IplImage* image, CardEyeSize size) {
  bool rendered = false;
  withContextDo([&] { rendered = prepareForUse() && setInputTextureIplImage(image) && renderToSize(size); });
  return rendered;
}

bool CardEyeGPURenderer::renderIplImagePair(const IplImage* first, const IplImage* second, CardEyeSize size) {
  bool rendered = false;
  withContextDo(
      [&] { rendered = prepareForUse() && setInputTextureIplImagePair(first, second) && renderToSize(size); });
  return rendered;
}

// The resulting layout (8 bits per component, 32 per pixel, RGB) is one that
// setInputTextureUIImage accepts, so a capture can serve as the next render's input. The
// descriptive fields are filled in after a successful read.
std::shared_ptr<CardEyeBitmapImage> CardEyeGPURenderer::captureUIImageOfSize(CardEyeSize size) {
  int width = 0;
  int height = 0;
  if (!fitsFramebuffer(size, &width, &height)) return nullptr;
  auto image = std::make_shared<CardEyeBitmapImage>();
  bool read = false;
  withContextDo([&] {
    glFlush();
    image->pixels.resize(static_cast<size_t>(width) * height * 4);
    drainErrors();
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, image->pixels.data());
    read = noError();
  });
  if (!read) return nullptr;
  image->width = width;
  image->height = height;
  image->bitsPerComponent = 8;
  image->bitsPerPixel = 32;
  image->bytesPerRow = static_cast<size_t>(width) * 4;
  image->colorSpace = CardEyeColorSpace::RGB;
  return image;
}

// The buffer belongs to the renderer and the next call overwrites it, so callers copy out of it at
// once; after a false return its contents must not be used.
bool CardEyeGPURenderer::readBackPixels(int width, int height) {
  readBack_.resize(static_cast<size_t>(width) * height * 4);
  bool read = false;
  withContextDo([&] {
    glFlush();
    drainErrors();
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, readBack_.data());
    read = noError();
  });
  return read;
}

bool CardEyeGPURenderer::captureIplImage(IplImage* destination) {
  if (!isWritablePlane(destination)) return false;
  int width = 0;
  int height = 0;
  // The read-back completes before the first destination byte is written, which keeps a failed
  // capture from leaving a half-filled image.
  if (!fitsFramebuffer(CardEyeSize{static_cast<double>(destination->width), static_cast<double>(destination->height)},
                       &width, &height) ||
      !readBackPixels(width, height)) {
    return false;
  }
  const uint8_t* rgba = readBack_.data();
  // Without padding the plane is one run of width * height bytes, and one call converts it. At
  // width 5 and step 8 the loop below writes 5 bytes at offsets 0, 8, 16 and so on, skipping the 3
  // padding bytes.
  if (destination->widthStep == width) {
    imv_extract_first_channel_rgba(rgba, rowOf(destination, 0), static_cast<size_t>(width) * height);
    return true;
  }
  for (int y = 0; y < height; ++y) {
    imv_extract_first_channel_rgba(rgba + static_cast<size_t>(y) * width * 4, rowOf(destination, y), width);
  }
  return true;
}

bool CardEyeGPURenderer::captureIplImagePair(IplImage* first, IplImage* second) {
  if (!isWritablePlane(first) || !isWritablePlane(second) || first->width != second->width ||
      first->height != second->height) {
    return false;
  }
  int width = 0;
  int height = 0;
  if (!fitsFramebuffer(CardEyeSize{static_cast<double>(first->width), static_cast<double>(first->height)}, &width,
                       &height) ||
      !readBackPixels(width, height)) {
    return false;
  }
  for (int y = 0; y < height; ++y) {
    const uint8_t* in = readBack_.data() + static_cast<size_t>(y) * width * 4;
    uint8_t* a = rowOf(first, y);
    uint8_t* b = rowOf(second, y);
    for (int x = 0; x < width; ++x) {
      a[x] = in[4 * x];
      b[x] = in[4 * x + 3];
    }
  }
  return true;
}

void CardEyeGPURenderer::finish() {
  // Without this check withContextDo would create a context just to wait on it, for instance when
  // the destructor runs after a failed creation.
  if (context_ == nullptr) return;
  withContextDo([] { glFinish(); });
}

bool CardEyeGPURenderer::compileShader(GLuint* shader, GLenum type, const std::string& source) {
  *shader = glCreateShader(type);
  if (*shader == 0) return false;
  const GLchar* text = source.c_str();
  glShaderSource(*shader, 1, &text, nullptr);
  glCompileShader(*shader);
  GLint status = 0;
  glGetShaderiv(*shader, GL_COMPILE_STATUS, &status);
  if (status == GL_TRUE) return true;
  GLint logLength = 0;
  glGetShaderiv(*shader, GL_INFO_LOG_LENGTH, &logLength);
  if (logLength > 0) {
    std::vector<GLchar> log(static_cast<size_t>(logLength));
    glGetShaderInfoLog(*shader, logLength, &logLength, log.data());
  }
  return false;
}

bool CardEyeGPURenderer::prepareProgram(GLuint* program, GLuint vertexShader, GLuint fragmentShader) {
  *program = glCreateProgram();
  if (*program == 0) return false;
  glAttachShader(*program, vertexShader);
  glAttachShader(*program, fragmentShader);
  glLinkProgram(*program);
  glValidateProgram(*program);
  GLint status = 0;
  glGetProgramiv(*program, GL_LINK_STATUS, &status);
  // The link status alone decides the result; the outcome of the validation above is not queried.
  if (status == GL_TRUE) return true;
  GLint logLength = 0;
  glGetProgramiv(*program, GL_INFO_LOG_LENGTH, &logLength);
  if (logLength > 0) {
    std::vector<GLchar> log(static_cast<size_t>(logLength));
    glGetProgramInfoLog(*program, logLength, &logLength, log.data());
  }
  return false;
}
