#pragma once
// Buttons: a control with a title, an image and a background image for each
// state, laid out in its bounds, that sends its touch-up-inside actions when
// tapped.

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/graphics/image.h"
#include "platform/ui/control.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"

namespace plat {

enum class ButtonType { Custom = 0, System = 1 };

class Button : public Control {
 public:
  explicit Button(const Rect& frame = Rect(), ButtonType type = ButtonType::Custom);
  static std::shared_ptr<Button> buttonWithType(ButtonType type);

  ButtonType buttonType() const { return type_; }

  // Per state; a state without its own value shows the normal state's.
  void setTitle(std::optional<std::string> title, ControlState state);
  std::optional<std::string> titleForState(ControlState state) const;
  void setTitleColor(std::optional<Color> color, ControlState state);
  // White for custom buttons and the tint blue for system buttons, unless set.
  Color titleColorForState(ControlState state) const;
  void setImage(std::shared_ptr<Image> image, ControlState state);
  std::shared_ptr<Image> imageForState(ControlState state) const;
  void setBackgroundImage(std::shared_ptr<Image> image, ControlState state);
  std::shared_ptr<Image> backgroundImageForState(ControlState state) const;

  std::optional<std::string> currentTitle() const { return titleForState(state()); }
  Color currentTitleColor() const { return titleColorForState(state()); }
  std::shared_ptr<Image> currentImage() const { return imageForState(state()); }
  std::shared_ptr<Image> currentBackgroundImage() const { return backgroundImageForState(state()); }

  Label& titleLabel() { return *titleLabel_; }
  ImageView& imageView() { return *imageView_; }

  EdgeInsets contentEdgeInsets() const { return contentEdgeInsets_; }
  void setContentEdgeInsets(const EdgeInsets& insets);
  EdgeInsets titleEdgeInsets() const { return titleEdgeInsets_; }
  void setTitleEdgeInsets(const EdgeInsets& insets);
  EdgeInsets imageEdgeInsets() const { return imageEdgeInsets_; }
  void setImageEdgeInsets(const EdgeInsets& insets);

  // How a touch is shown: a glow on the button (off by default), and a
  // darkened image while highlighted (on by default). Kept for the screens
  // that set them; frames here are drawn at rest.
  bool showsTouchWhenHighlighted() const { return showsTouchWhenHighlighted_; }
  void setShowsTouchWhenHighlighted(bool shows) { showsTouchWhenHighlighted_ = shows; }
  bool adjustsImageWhenHighlighted() const { return adjustsImageWhenHighlighted_; }
  void setAdjustsImageWhenHighlighted(bool adjusts) { adjustsImageWhenHighlighted_ = adjusts; }

  // Image and title side by side, plus the content insets.
  Size sizeThatFits(Size size) override;
  // Background image over the bounds; image then title, centred together.
  void layoutSubviews() override;

 protected:
  void stateDidChange() override;

 private:
  template <typename T>
  static std::optional<T> lookup(const std::map<ControlState, T>& values, ControlState state);
  void refresh();

  ButtonType type_;
  std::map<ControlState, std::string> titles_;
  std::map<ControlState, Color> titleColors_;
  std::map<ControlState, std::shared_ptr<Image>> images_;
  std::map<ControlState, std::shared_ptr<Image>> backgroundImages_;
  std::shared_ptr<ImageView> backgroundView_;
  std::shared_ptr<ImageView> imageView_;
  std::shared_ptr<Label> titleLabel_;
  EdgeInsets contentEdgeInsets_;
  EdgeInsets titleEdgeInsets_;
  EdgeInsets imageEdgeInsets_;
  bool showsTouchWhenHighlighted_ = false;
  bool adjustsImageWhenHighlighted_ = true;
};

}  // namespace plat
