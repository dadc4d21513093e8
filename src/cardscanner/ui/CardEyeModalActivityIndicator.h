#pragma once
// A modal waiting panel: a spinner and a line of text on a rounded dark
// square in the middle of the screen. While it shows, the application takes
// no touches. Main thread only.

#include <memory>
#include <string>

#include "platform/ui/activity_indicator_view.h"
#include "platform/ui/label.h"
#include "platform/ui/view.h"

class CardEyeModalActivityIndicator final : public plat::View {
 public:
  explicit CardEyeModalActivityIndicator(const std::string &text);

  const std::shared_ptr<plat::ActivityIndicatorView> &spinner() const { return spinner_; }
  const std::shared_ptr<plat::Label> &label() const { return label_; }

  // In the key window (nothing without one).
  void show();
  // Centred on the screen's middle within `view`, shrinking into place; from
  // then on the application ignores touches.
  void showInView(plat::View &view);
  // Touches again, and the panel gone. Only the ignoring this panel began is
  // ended.
  void dismiss();
  // The end of the showing animation: the spinner starts.
  void animationDidStop(bool finished);

 private:
  std::shared_ptr<plat::Label> label_;
  std::shared_ptr<plat::ActivityIndicatorView> spinner_;
  bool ignoringTouches_ = false;
};
