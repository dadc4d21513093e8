#pragma once
// View controllers: each manages one screen's view, loaded when first asked
// for, and hears when it appears and disappears. Controllers present others
// modally and dismiss them, contain child controllers, answer the rotation
// questions, and hear memory warnings.

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/notifications/notification_center.h"
#include "platform/ui/application.h"
#include "platform/ui/interface_orientation.h"
#include "platform/ui/navigation_item.h"
#include "platform/ui/touch.h"

namespace plat {

class NavigationController;
class View;

// The platform's values. On a phone every style covers the whole screen;
// the "over" styles leave the presenting view in place behind.
enum class ModalPresentationStyle {
  FullScreen = 0,
  PageSheet = 1,
  FormSheet = 2,
  CurrentContext = 3,
  Custom = 4,
  OverFullScreen = 5,
  OverCurrentContext = 6,
};
enum class ModalTransitionStyle { CoverVertical = 0, FlipHorizontal = 1, CrossDissolve = 2, PartialCurl = 3 };

// Held by shared_ptr (make them with std::make_shared). Main thread only.
class ViewController : public Responder, public std::enable_shared_from_this<ViewController> {
 public:
  ViewController();
  ~ViewController() override;
  ViewController(const ViewController&) = delete;
  ViewController& operator=(const ViewController&) = delete;

  // ---- the view ----
  // Loads the view on first use: loadView, then viewDidLoad.
  const std::shared_ptr<View>& view();
  bool isViewLoaded() const { return view_ != nullptr; }
  // Sets the view without loading (viewDidLoad is not called).
  void setView(std::shared_ptr<View> view);
  // Makes a plain view the size of the screen; subclasses may make their own
  // and set it with setView.
  virtual void loadView();
  virtual void viewDidLoad() {}
  virtual void viewWillAppear(bool animated) { (void)animated; }
  virtual void viewDidAppear(bool animated) { (void)animated; }
  virtual void viewWillDisappear(bool animated) { (void)animated; }
  virtual void viewDidDisappear(bool animated) { (void)animated; }
  // On screen: appeared and not yet told it will disappear.
  bool isVisible() const { return appearance_ == Appearance::Appeared; }

  const std::string& title() const { return title_; }
  void setTitle(std::string title);
  NavigationItem& navigationItem() { return navigationItem_; }
  // The nearest navigation controller above this one.
  NavigationController* navigationController() const;

  // ---- containment ----
  ViewController* parentViewController() const { return parent_; }
  const std::vector<std::shared_ptr<ViewController>>& childViewControllers() const { return children_; }
  // Calls willMoveToParentViewController; the caller adds the child's view
  // and then calls didMoveToParentViewController, as on the platform.
  void addChildViewController(std::shared_ptr<ViewController> child);
  // Calls didMoveToParentViewController(nullptr); the caller calls
  // willMoveToParentViewController(nullptr) first.
  void removeFromParentViewController();
  virtual void willMoveToParentViewController(ViewController* parent) { (void)parent; }
  virtual void didMoveToParentViewController(ViewController* parent) { (void)parent; }

  // ---- presentation ----
  // Shows `controller` over this one's screen, presented by the controller at
  // the top of this one's parent chain. Order: the covered controller's
  // viewWillDisappear, the new one's viewWillAppear, then (after the
  // transition's duration on the main loop's clock when animated, at once
  // when not) the covered one's viewDidDisappear, the new one's
  // viewDidAppear and `completion`. A request made while another
  // presentation or dismissal of the same controller is running waits for
  // it. Refused, with a log line and without completion, when this
  // controller already presents one, when `controller` is already presented,
  // or when this controller's view is not in a window.
  void presentViewController(std::shared_ptr<ViewController> controller, bool animated,
                             std::function<void()> completion = {});
  // Dismisses what this controller presents (with everything presented above
  // it); a controller that presents nothing asks its presenter to dismiss it.
  // With nothing to dismiss the completion runs at once.
  void dismissViewController(bool animated, std::function<void()> completion = {});
  ViewController* presentingViewController() const;
  const std::shared_ptr<ViewController>& presentedViewController() const;
  ModalPresentationStyle modalPresentationStyle() const { return modalPresentationStyle_; }
  void setModalPresentationStyle(ModalPresentationStyle style) { modalPresentationStyle_ = style; }
  ModalTransitionStyle modalTransitionStyle() const { return modalTransitionStyle_; }
  void setModalTransitionStyle(ModalTransitionStyle style) { modalTransitionStyle_ = style; }
  bool isBeingPresented() const { return beingPresented_; }
  bool isBeingDismissed() const { return beingDismissed_; }

  // ---- rotation ----
  virtual bool shouldAutorotate() { return true; }
  // All but upside down on a phone, all four on other devices.
  virtual InterfaceOrientationMask supportedInterfaceOrientations();
  // The older question, asked per orientation: portrait only by default.
  virtual bool shouldAutorotateToInterfaceOrientation(InterfaceOrientation orientation);
  // The status bar's orientation when supported, else the first supported
  // of portrait, landscape left, landscape right, upside down.
  virtual InterfaceOrientation preferredInterfaceOrientationForPresentation();
  InterfaceOrientation interfaceOrientation() const;
  virtual void willRotateToInterfaceOrientation(InterfaceOrientation orientation, double duration) {
    (void)orientation, (void)duration;
  }
  virtual void didRotateFromInterfaceOrientation(InterfaceOrientation from) { (void)from; }
  // Asks the key window's top controller again whether the interface should
  // follow the device (the platform asks itself when the device turns).
  static void attemptRotationToDeviceOrientation();

  // ---- status bar and memory ----
  virtual StatusBarStyle preferredStatusBarStyle() { return StatusBarStyle::Default; }
  virtual bool prefersStatusBarHidden() { return false; }
  void setNeedsStatusBarAppearanceUpdate() {}
  // Called for every live controller when the application receives a memory
  // warning. Views are not unloaded here.
  virtual void didReceiveMemoryWarning() {}

  Responder* nextResponder() const override;

  // ---- appearance, for containers that manage their children's ----
  void beginAppearanceTransition(bool appearing, bool animated);
  void endAppearanceTransition();

 protected:
  // The children that appear and disappear with this controller; by default
  // those whose views are inside this controller's view.
  virtual std::vector<ViewController*> childrenForAppearance();
  // Runs `transition` now, or after the transitions already running on this
  // controller; `transition` calls the function it is given when done.
  void enqueueTransition(std::function<void(std::function<void()> done)> transition);

 private:
  friend class Window;
  friend class NavigationController;
  enum class Appearance { Disappeared, Appearing, Appeared, Disappearing };

  ViewController* presentationRoot();
  void performPresentation(std::shared_ptr<ViewController> controller, bool animated,
                           std::function<void()> completion, std::function<void()> done);
  void performDismissal(bool animated, std::function<void()> completion, std::function<void()> done);
  void runTransition(const std::function<void(std::function<void()> done)>& transition);
  void transitionFinished();

  std::shared_ptr<View> view_;
  std::string title_;
  NavigationItem navigationItem_;
  ViewController* parent_ = nullptr;
  std::vector<std::shared_ptr<ViewController>> children_;
  std::weak_ptr<ViewController> presenting_;
  std::shared_ptr<ViewController> presented_;
  ModalPresentationStyle modalPresentationStyle_ = ModalPresentationStyle::FullScreen;
  ModalTransitionStyle modalTransitionStyle_ = ModalTransitionStyle::CoverVertical;
  bool beingPresented_ = false;
  bool beingDismissed_ = false;
  Appearance appearance_ = Appearance::Disappeared;
  bool appearanceAnimated_ = false;
  bool transitionRunning_ = false;
  std::deque<std::function<void()>> queuedTransitions_;
  ObserverToken memoryWarningObserver_;
};

}  // namespace plat
