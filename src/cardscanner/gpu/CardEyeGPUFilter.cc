/*
 * Passes an image through a shader and back into memory by chaining two renderer steps: a render
 * that uploads the input and draws it, then a capture that reads the pixels. The capture is
 * reached when the render succeeded, so a failure in either step ends in null or false. The drawn
 * pixels wait in the renderer's framebuffer between the two steps, so no other render on it may
 * come between them. The matrix helpers do not touch the renderer.
 */
#include "cardscanner/gpu/CardEyeGPUFilter.h"

#include <cstdio>

std::shared_ptr<CardEyeGPUFilter> CardEyeGPUFilter::initWithSize(CardEyeSize size, const std::string& vertexShaderSrc,
                                                                 const std::string& fragmentShaderSrc) {
  auto renderer = CardEyeGPURenderer::initWithSize(size, vertexShaderSrc, fragmentShaderSrc);
  if (renderer == nullptr) return nullptr;
  // The constructor is protected, so std::make_shared cannot reach it, while a new expression
  // inside a member can.
  return std::shared_ptr<CardEyeGPUFilter>(new CardEyeGPUFilter(std::move(renderer)));
}

std::shared_ptr<CardEyeBitmapImage> CardEyeGPUFilter::processUIImage(const CardEyeBitmapImage& image,
                                                                     CardEyeSize size) {
  if (!gpuRenderer_->renderUIImage(image, size)) return nullptr;
  return gpuRenderer_->captureUIImageOfSize(size);
}

std::shared_ptr<CardEyeBitmapImage> CardEyeGPUFilter::processIplToUIImage(const IplImage* image, CardEyeSize size) {
  if (!gpuRenderer_->renderIplImage(image, size)) return nullptr;
  return gpuRenderer_->captureUIImageOfSize(size);
}

bool CardEyeGPUFilter::processIplImage(const IplImage* source, IplImage* destination) {
  if (destination == nullptr) return false;
  CardEyeSize size{static_cast<double>(destination->width), static_cast<double>(destination->height)};
  bool processed = false;
  // One use of the context: leaving it between the draw and the read-back
  // would flush the draw on its own.
  gpuRenderer_->withContextDo(
      [&] { processed = gpuRenderer_->renderIplImage(source, size) && gpuRenderer_->captureIplImage(destination); });
  return processed;
}

bool CardEyeGPUFilter::processIplImagePair(const IplImage* first, const IplImage* second, IplImage* firstDestination,
                                           IplImage* secondDestination) {
  if (firstDestination == nullptr || secondDestination == nullptr) return false;
  // The size comes from the first destination alone; captureIplImagePair refuses a second one of
  // another size, after the draw but before either is written.
  CardEyeSize size{static_cast<double>(firstDestination->width), static_cast<double>(firstDestination->height)};
  bool processed = false;
  gpuRenderer_->withContextDo([&] {
    processed = gpuRenderer_->renderIplImagePair(first, second, size) &&
                gpuRenderer_->captureIplImagePair(firstDestination, secondDestination);
  });
  return processed;
}

void CardEyeGPUFilter::loadIdentityMatrix(float* matrix, int n) {
  for (int row = 0; row < n; ++row) {
    for (int column = 0; column < n; ++column) matrix[row * n + column] = row == column ? 1.0f : 0.0f;
  }
}

// The translation terms end rows 0 to 2, so a vertex is transformed by dot products with the rows.
// With left 0 and right 200, x = 200 gives 2/200 * 200 - 1 = 1 and x = 0 gives -1. Equal opposite
// bounds would divide by zero.
void CardEyeGPUFilter::loadOrthoMatrix(float* matrix, float left, float right, float bottom, float top, float near,
                                       float far) {
  // clang-format off
  const float values[16] = {
      2.0f / (right - left), 0, 0, -(right + left) / (right - left),
      0, 2.0f / (top - bottom), 0, -(top + bottom) / (top - bottom),
      0, 0, 2.0f / (far - near), -(far + near) / (far - near),
      0, 0, 0, 1,
  };
  // clang-format on
  for (int i = 0; i < 16; ++i) matrix[i] = values[i];
}

std::string CardEyeGPUFilter::matrixAsString(const float* matrix, int n, bool rowMajor) {
  std::string text;
  char entry[64];
  for (int row = 0; row < n; ++row) {
    for (int column = 0; column < n; ++column) {
      // For n = 4, the entry at row 1, column 2 is matrix[6] when rowMajor is set and matrix[9]
      // otherwise.
      float value = rowMajor ? matrix[row * n + column] : matrix[row + column * n];
      std::snprintf(entry, sizeof(entry), "%.2f ", static_cast<double>(value));
      text += entry;
    }
    text += "\n";
  }
  return text;
}
