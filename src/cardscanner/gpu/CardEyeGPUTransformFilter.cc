/*
 * Draws an image through a 4×4 matrix that callers set before rendering. initWithSize builds a
 * renderer from the two shaders and hands the filter out once prepareUniforms has looked up the
 * uniform positions. setPerspectiveMat relies on those positions, and the matrix it uploads stays
 * in the GL program for later draws.
 */
#include "cardscanner/gpu/CardEyeGPUTransformFilter.h"

namespace {

const char* const kTransformVertexShaderSrc =
    "attribute vec4 position; attribute vec2 texCoordIn; varying vec2 texCoordOut; uniform mat4 transformMatrix; "
    "uniform mat4 orthographicMatrix; void main(void) { gl_Position = vec4(orthographicMatrix * transformMatrix * "
    "position); texCoordOut = texCoordIn; }";

const char* const kTransformFragmentShaderSrc =
    "varying lowp vec2 texCoordOut; uniform sampler2D texture; void main(void) { gl_FragColor = texture2D(texture, "
    "texCoordOut).rgba; }";

}  // namespace

std::shared_ptr<CardEyeGPUTransformFilter> CardEyeGPUTransformFilter::initWithSize(CardEyeSize size) {
  auto renderer = CardEyeGPURenderer::initWithSize(size, kTransformVertexShaderSrc, kTransformFragmentShaderSrc);
  if (renderer == nullptr) return nullptr;
  auto filter = std::make_shared<CardEyeGPUTransformFilter>(Passkey{}, std::move(renderer));
  if (!filter->prepareUniforms()) return nullptr;
  return filter;
}

CardEyeGPUTransformFilter::CardEyeGPUTransformFilter(Passkey, std::shared_ptr<CardEyeGPURenderer> renderer)
    : CardEyeGPUFilter(std::move(renderer)) {}

bool CardEyeGPUTransformFilter::prepareUniforms() {
  const auto& renderer = gpuRenderer();
  return renderer->withContextDo([&] {
    transformMatrixUniform_ = renderer->uniformIndex("transformMatrix");
    orthographicMatrixUniform_ = renderer->uniformIndex("orthographicMatrix");
    // With bounds of -1 and 1, x and y scale by 2 / (1 - (-1)) = 1 and shift by 0, so
    // transformMatrix alone decides where a point lands.
    loadOrthoMatrix(orthographicMatrix_, -1, 1, -1, 1, -1, 1);
    glUniformMatrix4fv(static_cast<GLint>(orthographicMatrixUniform_), 1, GL_FALSE, orthographicMatrix_);
  });
}

bool CardEyeGPUTransformFilter::setPerspectiveMat(const float* matrix) {
  const auto& renderer = gpuRenderer();
  return renderer->withContextDo([&] {
    // glUniformMatrix4fv writes to the program in use, so the renderer must be made ready before
    // the upload.
    renderer->prepareForUse();
    glUniformMatrix4fv(static_cast<GLint>(transformMatrixUniform_), 1, GL_FALSE, matrix);
  });
}
