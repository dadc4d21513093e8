#pragma once
// The GPU filter that applies a 4×4 perspective matrix to its input: the
// recognition core warps each camera plane into the flat card image with it.

#include <memory>

#include "cardscanner/gpu/CardEyeGPUFilter.h"

class CardEyeGPUTransformFilter : public CardEyeGPUFilter {
  struct Passkey {};

 public:
  // Null when no renderer could be made for the size.
  static std::shared_ptr<CardEyeGPUTransformFilter> initWithSize(CardEyeSize size);

  CardEyeGPUTransformFilter(Passkey, std::shared_ptr<CardEyeGPURenderer> renderer);

  // Takes the next renders' positions (pixels of the filter's size) through
  // the matrix, 16 floats read column by column. False when the context could
  // not be made current.
  bool setPerspectiveMat(const float* matrix);

  const float* orthographicMatrix() const { return orthographicMatrix_; }
  GLuint transformMatrixUniform() const { return transformMatrixUniform_; }
  GLuint orthographicMatrixUniform() const { return orthographicMatrixUniform_; }

 private:
  // Looks up the uniforms and loads the projection (the identity).
  bool prepareUniforms();

  float orthographicMatrix_[16] = {};
  GLuint transformMatrixUniform_ = kCardEyeNoUniform;
  GLuint orthographicMatrixUniform_ = kCardEyeNoUniform;
};
