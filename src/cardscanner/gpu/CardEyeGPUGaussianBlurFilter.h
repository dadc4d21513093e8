#pragma once
// The GPU filter that blurs an image with a nine-tap kernel: it softens the
// snapshot that covers the application's content while it is inactive.

#include <memory>

#include "cardscanner/gpu/CardEyeGPUFilter.h"

class CardEyeGPUGaussianBlurFilter : public CardEyeGPUFilter {
  struct Passkey {};

 public:
  // Null when no renderer could be made for the size.
  static std::shared_ptr<CardEyeGPUGaussianBlurFilter> initWithSize(CardEyeSize size);

  CardEyeGPUGaussianBlurFilter(Passkey, std::shared_ptr<CardEyeGPURenderer> renderer);

  // Three passes, horizontal, vertical, horizontal, each over the previous
  // result at `size`, every tap one texel of its input apart. Null when a pass failed.
  std::shared_ptr<CardEyeBitmapImage> processUIImage(const CardEyeBitmapImage& image, CardEyeSize size) override;

 private:
  bool prepareUniforms();
  bool setPass(bool horizontal, int inputWidth, int inputHeight);

  GLuint horizontalPassUniform_ = kCardEyeNoUniform;
  GLuint texelSizeUniform_ = kCardEyeNoUniform;
};
