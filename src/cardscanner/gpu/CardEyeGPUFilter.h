#pragma once
// An image filter that runs its input through one GPU renderer and reads the
// result back; the base of the card warp and the inactive-screen blur.

#include <opencv2/core/core_c.h>

#include <memory>
#include <string>

#include "cardscanner/gpu/CardEyeGPURenderer.h"

class CardEyeGPUFilter {
 public:
  // Null when the renderer could not be made (no context, or the shaders
  // did not compile and link).
  static std::shared_ptr<CardEyeGPUFilter> initWithSize(CardEyeSize size, const std::string& vertexShaderSrc,
                                                        const std::string& fragmentShaderSrc);
  virtual ~CardEyeGPUFilter() = default;
  CardEyeGPUFilter(const CardEyeGPUFilter&) = delete;
  CardEyeGPUFilter& operator=(const CardEyeGPUFilter&) = delete;

  const std::shared_ptr<CardEyeGPURenderer>& gpuRenderer() const { return gpuRenderer_; }
  CardEyeSize size() const { return gpuRenderer_->size(); }

  // The image rendered at `size` and read back; null when either step failed.
  virtual std::shared_ptr<CardEyeBitmapImage> processUIImage(const CardEyeBitmapImage& image, CardEyeSize size);
  std::shared_ptr<CardEyeBitmapImage> processIplToUIImage(const IplImage* image, CardEyeSize size);
  // Renders the source at the destination's size and reads it into the
  // destination. False when either step failed; the destination is then as it was.
  bool processIplImage(const IplImage* source, IplImage* destination);
  // The same for two sources of one size into two destinations of one size,
  // in a single draw: each destination as processIplImage would make it.
  bool processIplImagePair(const IplImage* first, const IplImage* second, IplImage* firstDestination,
                           IplImage* secondDestination);
  void finish() { gpuRenderer_->finish(); }

  // n×n: 1 on the diagonal, 0 elsewhere.
  static void loadIdentityMatrix(float* matrix, int n);
  // The orthographic projection of the box, written row by row.
  static void loadOrthoMatrix(float* matrix, float left, float right, float bottom, float top, float near, float far);
  // n lines of n entries "%.2f ", read row by row or column by column.
  static std::string matrixAsString(const float* matrix, int n, bool rowMajor);

 protected:
  explicit CardEyeGPUFilter(std::shared_ptr<CardEyeGPURenderer> renderer) : gpuRenderer_(std::move(renderer)) {}

 private:
  std::shared_ptr<CardEyeGPURenderer> gpuRenderer_;
};
