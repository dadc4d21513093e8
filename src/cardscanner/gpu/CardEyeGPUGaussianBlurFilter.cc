/*
 * Blurs a bitmap by drawing it repeatedly through a one-dimensional nine-tap shader, switching the
 * axis between draws. The factory makes the renderer first, because storing the projection and
 * looking up the per-pass uniforms need a linked program. Processing then sets the pass uniforms,
 * draws through the base class and feeds the bitmap it read back into the next pass. Uniform
 * values stay in the program between calls, so the projection is set once, while direction and
 * texel size are set for each pass.
 */
#include "cardscanner/gpu/CardEyeGPUGaussianBlurFilter.h"

namespace {

// Taps step by one texel of the input (texelSize is 1/width, 1/height), along
// x in a horizontal pass and along y in a vertical one.
const char* const kBlurVertexShaderSrc =
    "attribute vec4 position; attribute vec2 texCoordIn; uniform mat4 orthographicMatrix; uniform int "
    "horizontalPass; uniform highp vec2 texelSize; const lowp int KERNEL_SIZE = 9; const lowp int KERNEL_SIZE_HALF = "
    "(KERNEL_SIZE - 1) / 2; varying highp vec2 blurCoordinates[KERNEL_SIZE]; void main() { gl_Position = "
    "vec4(position * orthographicMatrix); highp vec2 tapStep; if (horizontalPass == 1) { tapStep = "
    "vec2(texelSize.x, 0.0); } else { tapStep = vec2(0.0, texelSize.y); } for (lowp int i = 0; i < KERNEL_SIZE; "
    "i++) { blurCoordinates[i] = texCoordIn + float(i - KERNEL_SIZE_HALF) * tapStep; } }";

// The weights add up to 1 (0.18 + 2 * (0.15 + 0.12 + 0.09 + 0.05)), so a flat area keeps its
// brightness. KERNEL_SIZE has to match the vertex shader's, since both declare the same varying
// array.
const char* const kBlurFragmentShaderSrc =
    "uniform sampler2D texture; const lowp int KERNEL_SIZE = 9; varying highp vec2 blurCoordinates[KERNEL_SIZE]; "
    "void main() { lowp vec4 sum = vec4(0.0); sum += texture2D(texture, blurCoordinates[0]) * 0.05; sum += "
    "texture2D(texture, blurCoordinates[1]) * 0.09; sum += texture2D(texture, blurCoordinates[2]) * 0.12; sum += "
    "texture2D(texture, blurCoordinates[3]) * 0.15; sum += texture2D(texture, blurCoordinates[4]) * 0.18; sum += "
    "texture2D(texture, blurCoordinates[5]) * 0.15; sum += texture2D(texture, blurCoordinates[6]) * 0.12; sum += "
    "texture2D(texture, blurCoordinates[7]) * 0.09; sum += texture2D(texture, blurCoordinates[8]) * 0.05; "
    "gl_FragColor = sum; }";

constexpr int kPasses = 3;

}  // namespace

std::shared_ptr<CardEyeGPUGaussianBlurFilter> CardEyeGPUGaussianBlurFilter::initWithSize(CardEyeSize size) {
  auto renderer = CardEyeGPURenderer::initWithSize(size, kBlurVertexShaderSrc, kBlurFragmentShaderSrc);
  if (renderer == nullptr) return nullptr;
  auto filter = std::make_shared<CardEyeGPUGaussianBlurFilter>(Passkey{}, std::move(renderer));
  if (!filter->prepareUniforms()) return nullptr;
  return filter;
}

CardEyeGPUGaussianBlurFilter::CardEyeGPUGaussianBlurFilter(Passkey, std::shared_ptr<CardEyeGPURenderer> renderer)
    : CardEyeGPUFilter(std::move(renderer)) {}

bool CardEyeGPUGaussianBlurFilter::prepareUniforms() {
  const auto& renderer = gpuRenderer();
  CardEyeSize size = renderer->size();
  return renderer->withContextDo([&] {
    float orthographic[16];
    loadOrthoMatrix(orthographic, 0, static_cast<float>(size.width), 0, static_cast<float>(size.height), -1, 1);
    // ES 2 accepts only GL_FALSE for the transpose argument, so the matrix's rows arrive as GL
    // columns; the shader's order, position * orthographicMatrix, makes up for that.
    glUniformMatrix4fv(static_cast<GLint>(renderer->uniformIndex("orthographicMatrix")), 1, GL_FALSE, orthographic);
    horizontalPassUniform_ = renderer->uniformIndex("horizontalPass");
    texelSizeUniform_ = renderer->uniformIndex("texelSize");
  });
}

bool CardEyeGPUGaussianBlurFilter::setPass(bool horizontal, int inputWidth, int inputHeight) {
  return gpuRenderer()->withContextDo([&] {
    glUniform1i(static_cast<GLint>(horizontalPassUniform_), horizontal ? 1 : 0);
    glUniform2f(static_cast<GLint>(texelSizeUniform_), 1.0f / static_cast<float>(inputWidth),
                1.0f / static_cast<float>(inputHeight));
  });
}

std::shared_ptr<CardEyeBitmapImage> CardEyeGPUGaussianBlurFilter::processUIImage(const CardEyeBitmapImage& image,
                                                                                 CardEyeSize size) {
  if (image.width <= 0 || image.height <= 0) return nullptr;
  std::shared_ptr<CardEyeBitmapImage> result;
  const CardEyeBitmapImage* input = &image;
  for (int pass = 0; pass < kPasses; ++pass) {
    // The tap distance follows the input, not the output: a 400x200 source drawn at 100x50 is
    // stepped by 1/400 in the first pass, then by 1/50 vertically in the second.
    if (!setPass(pass % 2 == 0, input->width, input->height)) return nullptr;
    // The bitmap that input points to stays owned by result until the call has returned, so it can
    // be read while its replacement is made.
    result = CardEyeGPUFilter::processUIImage(*input, size);
    if (result == nullptr) return nullptr;
    input = result.get();
  }
  return result;
}
