#pragma once
// One camera frame on its way through recognition: scores its focus and
// brightness, finds the card's edges, warps the card flat and feeds it to
// the scanner, keeping the result. Made and processed on the capture queue,
// then handed to the main thread, which only reads it: everything the main
// thread needs (the scores, the edges, the card images and the read card) is
// in the frame, so it never reads scanner state the capture queue is writing.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cardscanner/core/CardEyeBitmapImage.h"
#include "cardscanner/core/CardEyeCardScanner.h"
#include "cardscanner/core/CardEyeConfig.h"
#include "cardscanner/core/CardEyeIplImage.h"
#include "cardscanner/core/CardEyeReadCardInfo.h"
#include "cardscanner/core/cs_parametric_line.h"
#include "platform/media/sample_buffer.h"

struct CsContext;

class CardEyeVideoFrame {
 public:
  // The ISO speed of a frame whose camera did not say.
  static constexpr int64_t kUnknownIsoSpeed = 10000;

  // Keeps the camera's sample buffer until releaseSampleBuffer and the
  // interface orientation the frame is read in; no core context yet.
  CardEyeVideoFrame(std::shared_ptr<plat::SampleBuffer> sampleBuffer, int64_t interfaceOrientation);
  CardEyeVideoFrame(const CardEyeVideoFrame&) = delete;
  CardEyeVideoFrame& operator=(const CardEyeVideoFrame&) = delete;

  // The pipeline: scores, then (in focus, or in image-only mode) edges, warp
  // and scanning. Run again after a change of detection mode. A frame
  // without a bi-planar YCbCr picture is left unscored; without a core
  // context it is scored but not searched for the card.
  void process();
  void detectCardInSamples() { detectCardInSamplesWithFlip(false); }
  // Edges, the flat luma card image, and then either the chroma card images
  // (image-only mode) or the scanner; a card read upside down gets one more
  // pass with the frame turned by 180 degrees.
  void detectCardInSamplesWithFlip(bool flip);
  // Warps the chroma planes into cardCb and cardCr; nothing without cardY.
  void transformCbCrWithFrameOrientation(uint8_t frameOrientation);
  // Lets go of the camera's buffer; the stream does so before the hand-off.
  void releaseSampleBuffer() { buffer_.reset(); }

  bool foundAllEdges() const { return numEdgesFound() == 4; }
  unsigned numEdgesFound() const;

  // The card image: grey (cardY), or in colour from the three card planes;
  // null when the planes it needs are missing.
  std::shared_ptr<CardEyeBitmapImage> imageWithGrayscale(bool grayscale) const;
  // PNG bytes of the colour (1) or grey (2) card image; none for any other
  // encoding or when there is no such image.
  std::optional<std::vector<uint8_t>> encodedImageUsingEncoding(int encoding) const;
  // "png_color_cc_<seconds>.png" (1) or "png_gray_cc_<seconds>.png" (2), the
  // seconds counted from 2001-01-01; none for any other encoding.
  static std::optional<std::string> filenameForImageEncodedUsingEncoding(int encoding);

  float focusScore() const { return focusScore_; }
  bool focusOk() const { return focusOk_; }
  bool focusSucks() const { return focusSucks_; }
  float brightnessScore() const { return brightnessScore_; }
  bool brightnessLow() const { return brightnessLow_; }
  bool brightnessHigh() const { return brightnessHigh_; }
  bool foundTopEdge() const { return foundTopEdge_; }
  bool foundBottomEdge() const { return foundBottomEdge_; }
  bool foundLeftEdge() const { return foundLeftEdge_; }
  bool foundRightEdge() const { return foundRightEdge_; }
  bool flipped() const { return flipped_; }
  int64_t isoSpeed() const { return isoSpeed_; }
  void setIsoSpeed(int64_t iso) { isoSpeed_ = iso; }
  float shutterSpeed() const { return shutterSpeed_; }
  void setShutterSpeed(float speed) { shutterSpeed_ = speed; }
  // A header over the camera's locked luma plane while process runs; null after.
  const std::shared_ptr<CardEyeIplImage>& ySample() const { return ySample_; }
  const std::shared_ptr<CardEyeIplImage>& cbSample() const { return cbSample_; }
  const std::shared_ptr<CardEyeIplImage>& crSample() const { return crSample_; }
  const std::shared_ptr<CardEyeIplImage>& cardY() const { return cardY_; }
  const std::shared_ptr<CardEyeIplImage>& cardCb() const { return cardCb_; }
  const std::shared_ptr<CardEyeIplImage>& cardCr() const { return cardCr_; }
  // The scanner that accumulates the frames. Only the capture queue uses it:
  // the main thread reads cardInfo instead.
  const std::shared_ptr<CardEyeCardScanner>& scanner() const { return scanner_; }
  void setScanner(std::shared_ptr<CardEyeCardScanner> scanner) { scanner_ = std::move(scanner); }
  // The scanner's card, taken when this frame completed (or found complete) the scan.
  const std::shared_ptr<CardEyeReadCardInfo>& cardInfo() const { return cardInfo_; }
  CsContext* cs() const { return cs_; }
  void setCs(CsContext* cs) { cs_ = cs; }
  bool calculateBrightness() const { return calculateBrightness_; }
  void setCalculateBrightness(bool calculate) { calculateBrightness_ = calculate; }
  bool torchIsOn() const { return torchIsOn_; }
  void setTorchIsOn(bool on) { torchIsOn_ = on; }
  int64_t detectionMode() const { return detectionMode_; }
  void setDetectionMode(int64_t mode) { detectionMode_ = mode; }
  const std::shared_ptr<plat::SampleBuffer>& buffer() const { return buffer_; }
  int64_t orientation() const { return orientation_; }
  const CsFrameEdges& found_edges() const { return foundEdges_; }
  const CsCorners& corner_points() const { return cornerPoints_; }

 private:
  float focusScore_ = 0;
  bool focusOk_ = false;
  bool focusSucks_ = false;
  float brightnessScore_ = 0;
  bool brightnessLow_ = false;
  bool brightnessHigh_ = false;
  bool foundTopEdge_ = false;
  bool foundBottomEdge_ = false;
  bool foundLeftEdge_ = false;
  bool foundRightEdge_ = false;
  bool flipped_ = false;
  int64_t isoSpeed_ = 0;
  float shutterSpeed_ = 0;
  std::shared_ptr<CardEyeIplImage> ySample_;
  std::shared_ptr<CardEyeIplImage> cbSample_;
  std::shared_ptr<CardEyeIplImage> crSample_;
  std::shared_ptr<CardEyeIplImage> cardY_;
  std::shared_ptr<CardEyeIplImage> cardCb_;
  std::shared_ptr<CardEyeIplImage> cardCr_;
  std::shared_ptr<CardEyeCardScanner> scanner_;
  std::shared_ptr<CardEyeReadCardInfo> cardInfo_;
  CsContext* cs_ = nullptr;
  bool calculateBrightness_ = false;
  bool torchIsOn_ = false;
  int64_t detectionMode_ = CardEyeDetectionModeCardImageAndNumber;
  std::shared_ptr<plat::SampleBuffer> buffer_;
  int64_t orientation_;
  ImvYCbCrRange range_ = ImvYCbCrRangeVideo;
  CsFrameEdges foundEdges_;
  CsCorners cornerPoints_;
};
