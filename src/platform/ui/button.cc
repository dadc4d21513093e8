/*
 * Stores titles, colours and images in maps keyed by control state, and shows the ones for the
 * current state through three subviews. Title, colour and image setters, and state changes, go
 * through refresh, which resolves the values, pushes them into the subviews and asks for layout.
 * Inset setters ask for layout alone. Layout then reads the image and title visibility back from
 * the subviews, so it depends on refresh having run.
 */
#include "platform/ui/button.h"

#include <algorithm>
#include <cmath>

namespace plat {

namespace {

const Color kSystemTint = Color::rgba(0, 122.0 / 255, 1);
const Color kSystemDisabled = Color::colorWithWhite(0.7);

}  // namespace

Button::Button(const Rect& frame, ButtonType type)
    : Control(frame),
      type_(type),
      backgroundView_(std::make_shared<ImageView>(Rect())),
      imageView_(std::make_shared<ImageView>(Rect())),
      titleLabel_(std::make_shared<Label>(Rect())) {
  setBackgroundColor(Color::clearColor());
  setOpaque(false);
  titleLabel_->setFont(Font::systemFontOfSize(Font::kButtonFontSize));
  titleLabel_->setTextAlignment(TextAlignment::Center);
  titleLabel_->setLineBreakMode(LineBreakMode::TruncateMiddle);
  imageView_->setContentMode(ContentMode::Center);
  addSubview(backgroundView_);
  addSubview(imageView_);
  addSubview(titleLabel_);
  // Needs all three subviews to exist. With nothing set yet, it hides each of them.
  refresh();
}

std::shared_ptr<Button> Button::buttonWithType(ButtonType type) { return std::make_shared<Button>(Rect(), type); }

// An exact match on the whole state wins, then single parts, then normal. For selected plus
// highlighted with values only under highlighted and normal, the exact key and selected both miss,
// so the highlighted value is returned. Gives nullopt when even normal has no entry.
template <typename T>
std::optional<T> Button::lookup(const std::map<ControlState, T>& values, ControlState state) {
  auto found = values.find(state);
  if (found != values.end()) return found->second;
  // A combined state falls back to its parts, selected before highlighted.
  for (ControlState part : {kControlStateDisabled, kControlStateSelected, kControlStateHighlighted}) {
    if (!(state & part)) continue;
    found = values.find(part);
    if (found != values.end()) return found->second;
  }
  found = values.find(kControlStateNormal);
  if (found != values.end()) return found->second;
  return std::nullopt;
}

void Button::setTitle(std::optional<std::string> title, ControlState state) {
  if (title) {
    titles_[state] = std::move(*title);
  } else {
    // Erasing lets the state fall back again. An empty title is different: it is stored, stops the
    // fallback and hides the label.
    titles_.erase(state);
  }
  refresh();
}

std::optional<std::string> Button::titleForState(ControlState state) const { return lookup(titles_, state); }

void Button::setTitleColor(std::optional<Color> color, ControlState state) {
  if (color) {
    titleColors_[state] = *color;
  } else {
    titleColors_.erase(state);
  }
  refresh();
}

Color Button::titleColorForState(ControlState state) const {
  // The lookup includes the normal fallback, so a colour set for normal also applies when
  // disabled, and the grey below is never reached.
  if (std::optional<Color> color = lookup(titleColors_, state)) return *color;
  if (type_ != ButtonType::System) return Color::whiteColor();
  // A disabled system button without colours of its own is greyed.
  return (state & kControlStateDisabled) ? kSystemDisabled : kSystemTint;
}

void Button::setImage(std::shared_ptr<Image> image, ControlState state) {
  if (image) {
    images_[state] = std::move(image);
  } else {
    // A null image removes the entry, so the maps never hold null and a found entry can be used
    // without a check.
    images_.erase(state);
  }
  refresh();
}

std::shared_ptr<Image> Button::imageForState(ControlState state) const {
  // No entry for the state or for normal comes back as null, which refresh takes as a reason to
  // hide the image view.
  return lookup(images_, state).value_or(nullptr);
}

void Button::setBackgroundImage(std::shared_ptr<Image> image, ControlState state) {
  if (image) {
    backgroundImages_[state] = std::move(image);
  } else {
    backgroundImages_.erase(state);
  }
  refresh();
}

std::shared_ptr<Image> Button::backgroundImageForState(ControlState state) const {
  return lookup(backgroundImages_, state).value_or(nullptr);
}

void Button::setContentEdgeInsets(const EdgeInsets& insets) {
  contentEdgeInsets_ = insets;
  setNeedsLayout();
}

void Button::setTitleEdgeInsets(const EdgeInsets& insets) {
  titleEdgeInsets_ = insets;
  setNeedsLayout();
}

void Button::setImageEdgeInsets(const EdgeInsets& insets) {
  imageEdgeInsets_ = insets;
  setNeedsLayout();
}

void Button::stateDidChange() { refresh(); }

// Run after every change to a per-state value or to the control state. It ends by asking for
// layout because a new title or image changes how much room the content takes.
void Button::refresh() {
  const std::optional<std::string> title = currentTitle();
  titleLabel_->setText(title.value_or(""));
  titleLabel_->setHidden(!title || title->empty());
  Color color = currentTitleColor();
  // A system button dims while pressed.
  if (type_ == ButtonType::System && isHighlighted() && !titleColors_.count(kControlStateHighlighted)) {
    // Scales the existing alpha, so an opaque colour drops to 0.2 and a half-transparent one to
    // 0.1. A colour set for highlighted itself is shown undimmed.
    color = color.withAlpha(color.alpha * 0.2);
  }
  titleLabel_->setTextColor(color);
  std::shared_ptr<Image> image = currentImage();
  imageView_->setImage(image);
  imageView_->setHidden(!image);
  std::shared_ptr<Image> background = currentBackgroundImage();
  backgroundView_->setImage(background);
  backgroundView_->setHidden(!background);
  setNeedsLayout();
}

Size Button::sizeThatFits(Size size) {
  (void)size;
  const std::shared_ptr<Image> image = currentImage();
  const Size imageSize = image ? image->size() : Size();
  // A hidden label counts as zero size, so a button with no title is measured by its image alone.
  const Size titleSize = titleLabel_->isHidden() ? Size() : titleLabel_->sizeThatFits(Size());
  Size fitting{imageSize.width + titleSize.width, std::max(imageSize.height, titleSize.height)};
  // The background sets a minimum, and the content insets are added after it. An image of 20 by 20
  // beside a title of 50 by 18 needs 70 by 20; a 60 by 44 background makes that 70 by 44, and
  // insets of 10 left and right make it 90 by 44.
  if (std::shared_ptr<Image> background = currentBackgroundImage()) {
    fitting.width = std::max(fitting.width, background->size().width);
    fitting.height = std::max(fitting.height, background->size().height);
  }
  fitting.width += contentEdgeInsets_.left + contentEdgeInsets_.right;
  fitting.height += contentEdgeInsets_.top + contentEdgeInsets_.bottom;
  // Rounded up so that a fractional title width is not cut short.
  return Size{std::ceil(fitting.width), std::ceil(fitting.height)};
}

void Button::layoutSubviews() {
  const Rect box = bounds();
  backgroundView_->setFrame(box);
  const Rect content = box.inset(contentEdgeInsets_);
  const std::shared_ptr<Image> image = imageView_->image();
  const Size imageSize = image ? image->size() : Size();
  Size titleSize = titleLabel_->isHidden() ? Size() : titleLabel_->sizeThatFits(Size());
  // The image keeps its full width and the title gives way. In a content width of 100, a 20 wide
  // image leaves at most 80 for the title; an image wider than the content leaves 0, not a
  // negative width.
  titleSize.width = std::min(titleSize.width, std::max(0.0, content.width() - imageSize.width));
  // Image and title side by side, centred together in the content area.
  const double left = content.midX() - (imageSize.width + titleSize.width) / 2;
  // With content from 0 to 100, an image 20 wide and a title 50 wide, left is 50 - 35 = 15, so the
  // image spans 15 to 35 and the title 35 to 85.
  const Rect imageFrame(left, content.midY() - imageSize.height / 2, imageSize.width, imageSize.height);
  const Rect titleFrame(left + imageSize.width, content.midY() - titleSize.height / 2, titleSize.width,
                        titleSize.height);
  // Image and title insets only shift the frames by the difference of opposite sides and never
  // resize them: left 10 and right 4 move the image 6 to the right, and equal insets cancel out.
  imageView_->setFrame(imageFrame.offsetBy(imageEdgeInsets_.left - imageEdgeInsets_.right,
                                           imageEdgeInsets_.top - imageEdgeInsets_.bottom));
  titleLabel_->setFrame(titleFrame.offsetBy(titleEdgeInsets_.left - titleEdgeInsets_.right,
                                            titleEdgeInsets_.top - titleEdgeInsets_.bottom));
}

}  // namespace plat
