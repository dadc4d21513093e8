#include "cardscanner/entry/CardEyeCardOverlay.h"

#include <string>

#include "platform/foundation/runloop/thread_checker.h"
#include "platform/graphics/bitmap_context.h"
#include "platform/graphics/font.h"

namespace {

constexpr double kDigitWidth = 19;
constexpr double kDigitHeight = 27;
// Between a drawn digit's cell and the top of the strip of embossed digits.
constexpr double kDigitGap = 8;

}  // namespace

std::shared_ptr<plat::Image> CardEyeCardOverlay::cardImage(
    std::shared_ptr<plat::Image> image, const std::shared_ptr<const CardEyeReadCardInfo> &displayInfo, bool annotated) {
  plat::ThreadChecker::mainThread().assertOnValidThread("CardEyeCardOverlay::cardImage");
  if (!displayInfo || !image) return image;
  if (displayInfo->isFlipped()) image = image->withScaleAndOrientation(1.0, plat::Image::Orientation::Down);
  const plat::Size size = image->size();
  auto bitmap = plat::BitmapContext::create(plat::Size{2 * size.width, 2 * size.height}, 1);
  if (!bitmap) return image;
  plat::GraphicsContext &context = bitmap->context();
  context.scaleCTM(2, 2);
  context.drawImage(*image, plat::Rect(plat::Point{0, 0}, size));

  context.setStrokeColor(plat::Color::blackColor());
  context.setFillColor(plat::Color::whiteColor());
  // Card units onto the picture.
  context.translateCTM(size.width / 2, size.height / 2);
  context.scaleCTM(size.width / kCardWidth, size.height / kCardHeight);
  context.translateCTM(-kCardWidth / 2, -kCardHeight / 2);

  if (annotated) {
    const plat::Font font = plat::Font::boldSystemFontOfSize(28);
    context.setTextDrawingMode(plat::TextDrawingMode::FillStroke);
    context.setLineWidth(0.5);
    const std::string &numbers = displayInfo->numbers();
    const std::vector<uint16_t> &xOffsets = displayInfo->xOffsets();
    const double y = double(displayInfo->yOffset()) - kDigitGap - kDigitHeight;
    // The platform's bold digits advance a little more than a cell is wide:
    // cut to the cell they would turn into an ellipsis, clipped to it they
    // show whole (their ink is narrower than their advance).
    for (size_t k = 0; k < numbers.size() && k < xOffsets.size(); ++k) {
      context.drawText(numbers.substr(k, 1), plat::Rect(double(xOffsets[k]), y, kDigitWidth, kDigitHeight), font,
                       plat::TextAlignment::Center, plat::LineBreakMode::Clip, 1);
    }
  }
  return bitmap->makeImage();
}
