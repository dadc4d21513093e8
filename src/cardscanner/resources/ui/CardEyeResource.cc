/*
 * Builds the torch button and draws its bolt from a path, so neither needs an image file.
 * lightButton starts with the picture for "off" from boltImageForTorchOn, which only picks the
 * colour and leaves the drawing to lightningBoltImageWithHeight. Both pictures have the same size,
 * so changing one for the other does not call for a new button size.
 */
#include "cardscanner/resources/ui/CardEyeResource.h"

#include "platform/graphics/bitmap_context.h"
#include "platform/ui/layer.h"

std::shared_ptr<plat::Button> CardEyeResource::lightButton() {
  auto button = plat::Button::buttonWithType(plat::ButtonType::Custom);
  const std::shared_ptr<plat::Layer>& layer = button->layer();
  layer->setCornerRadius(4.0);
  layer->setMasksToBounds(true);
  layer->setBorderWidth(1.0);
  layer->setBorderColor(plat::Color::colorWithWhite(0, 0.8));
  button->setBackgroundColor(plat::Color::colorWithWhite(1, 0.3));
  button->setShowsTouchWhenHighlighted(true);
  button->setAdjustsImageWhenHighlighted(false);
  button->setContentEdgeInsets({3.0, 16.0, 3.0, 16.0});
  button->setImage(boltImageForTorchOn(false), plat::kControlStateNormal);
  // Comes after the insets and the image because the fitted size depends on both.
  button->sizeToFit();
  return button;
}

std::shared_ptr<plat::Image> CardEyeResource::boltImageForTorchOn(bool torchOn) {
  return lightningBoltImageWithHeight(30.0, plat::Color::colorWithWhite(torchOn ? 1 : 0, 1));
}

std::shared_ptr<plat::Image> CardEyeResource::lightningBoltImageWithHeight(double height,
                                                                            const plat::Color& fillColor) {
  // Drawn in pixels at twice the size, then marked as scale 2.
  const double canvasHeight = 2 * height;
  // A height of 30 gives a canvas of 39 x 60 pixels, which at scale 2 measures 19.5 x 30 points.
  // The factor 0.65 is 13 / 20, the shape of the box below, so both axes scale alike (39 / 13 = 60
  // / 20 = 3) and the bolt is not stretched.
  const double canvasWidth = 0.65 * canvasHeight;
  std::unique_ptr<plat::BitmapContext> bitmap = plat::BitmapContext::create({canvasWidth, canvasHeight}, 1);
  if (!bitmap) return nullptr;
  plat::GraphicsContext& g = bitmap->context();
  // The bolt is drawn in a 13 x 20 unit box.
  g.scaleCTM(canvasWidth / 13.0, canvasHeight / 20.0);
  g.beginPath();
  g.moveToPoint(10, 0);
  g.addLineToPoint(0, 11);
  g.addLineToPoint(6, 11);
  g.addLineToPoint(2, 20);
  g.addLineToPoint(13, 8);
  g.addLineToPoint(7, 8);
  g.addLineToPoint(10, 0);
  g.closePath();
  g.setFillColor(fillColor);
  g.fillPath();
  return bitmap->makeImage()->withScaleAndOrientation(2.0, plat::Image::Orientation::Up);
}
