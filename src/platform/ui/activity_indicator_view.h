#pragma once
// Activity indicators: a spinner that shows work under way. It does not
// turn here; it draws its spokes and says whether it is animating.

#include "platform/ui/view.h"

namespace plat {

// The platform's values.
enum class ActivityIndicatorViewStyle { WhiteLarge = 0, White = 1, Gray = 2 };

class ActivityIndicatorView : public View {
 public:
  // 37 points square for the large style, 20 for the others; stopped, and
  // so hidden, since it hides when stopped by default.
  explicit ActivityIndicatorView(ActivityIndicatorViewStyle style = ActivityIndicatorViewStyle::White);

  ActivityIndicatorViewStyle style() const { return style_; }
  void setStyle(ActivityIndicatorViewStyle style);
  Color color() const { return color_; }
  void setColor(const Color& color);

  void startAnimating();
  void stopAnimating();
  bool isAnimating() const { return animating_; }
  bool hidesWhenStopped() const { return hidesWhenStopped_; }
  void setHidesWhenStopped(bool hides);

  Size sizeThatFits(Size size) override;
  void drawRect(GraphicsContext& context, const Rect& rect) override;

 private:
  ActivityIndicatorViewStyle style_;
  Color color_;
  bool animating_ = false;
  bool hidesWhenStopped_ = true;
};

}  // namespace plat
