#pragma once
// Scroll views: a view that shows a part of content larger than itself. Its
// bounds origin is the content offset; a finger dragged over it (or over a
// subview that passes its moves on) scrolls the content, and the delegate
// hears of every change of offset.

#include <memory>

#include "platform/ui/view.h"

namespace plat {

class ScrollView;

// How quickly a flung scroll view slows down; kept for whoever asks (scrolling
// here follows the finger and does not glide).
enum class ScrollViewDecelerationRate { Normal, Fast };

class ScrollViewDelegate {
 public:
  virtual ~ScrollViewDelegate() = default;
  // After the offset changed, by a drag or by a program; the delegate may set
  // another offset from here.
  virtual void scrollViewDidScroll(ScrollView& scrollView) { (void)scrollView; }
  virtual void scrollViewWillBeginDragging(ScrollView& scrollView) { (void)scrollView; }
  virtual void scrollViewDidEndDragging(ScrollView& scrollView) { (void)scrollView; }
};

// Main thread only.
class ScrollView : public View {
 public:
  explicit ScrollView(const Rect& frame = Rect());

  Point contentOffset() const { return bounds().origin; }
  // Moves the content to the offset as given (a program may pull it past its
  // edges); the delegate hears of it when the offset changes.
  void setContentOffset(Point offset);
  Size contentSize() const { return contentSize_; }
  void setContentSize(Size size);
  // Room added around the content: where the content may scroll to.
  EdgeInsets contentInset() const { return contentInset_; }
  void setContentInset(const EdgeInsets& insets);
  // Where the scroll indicators run; kept for whoever asks (none are drawn).
  EdgeInsets scrollIndicatorInsets() const { return scrollIndicatorInsets_; }
  void setScrollIndicatorInsets(const EdgeInsets& insets) { scrollIndicatorInsets_ = insets; }

  bool isScrollEnabled() const { return scrollEnabled_; }
  void setScrollEnabled(bool enabled) { scrollEnabled_ = enabled; }
  bool bounces() const { return bounces_; }
  void setBounces(bool bounces) { bounces_ = bounces; }
  ScrollViewDecelerationRate decelerationRate() const { return decelerationRate_; }
  void setDecelerationRate(ScrollViewDecelerationRate rate) { decelerationRate_ = rate; }
  bool isDragging() const { return dragging_; }

  // Held weakly.
  void setDelegate(std::weak_ptr<ScrollViewDelegate> delegate) { delegate_ = std::move(delegate); }
  std::shared_ptr<ScrollViewDelegate> delegate() const { return delegate_.lock(); }

  // The offsets the content rests between: from minus the top and left
  // insets to where the content's far edges (plus insets) meet the bounds.
  Point minimumContentOffset() const;
  Point maximumContentOffset() const;
  // Scrolls the least that shows `rect` (in content coordinates), within the
  // resting offsets; a rectangle larger than the bounds shows its top-left.
  void scrollRectToVisible(const Rect& rect);

  // A drag follows the finger while scrolling is enabled: past the edges only
  // when the view bounces (by half the finger's travel), and back to the
  // nearest resting offset when the finger lifts.
  void touchesBegan(const TouchSet& touches) override;
  void touchesMoved(const TouchSet& touches) override;
  void touchesEnded(const TouchSet& touches) override;
  void touchesCancelled(const TouchSet& touches) override;

 protected:
  // For subclasses: the offset changed (before the delegate hears of it).
  virtual void contentOffsetDidChange() {}

 private:
  Point clampedOffset(Point offset) const;
  void endDragging();

  Size contentSize_;
  EdgeInsets contentInset_;
  EdgeInsets scrollIndicatorInsets_;
  bool scrollEnabled_ = true;
  bool bounces_ = true;
  ScrollViewDecelerationRate decelerationRate_ = ScrollViewDecelerationRate::Normal;
  bool dragging_ = false;
  std::weak_ptr<ScrollViewDelegate> delegate_;
};

}  // namespace plat
