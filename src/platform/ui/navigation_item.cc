/*
 * Each setter stores its value and then calls changed(), so the handler, if one is set, runs after
 * the new value is in place, even when nothing differs.
 */
#include "platform/ui/navigation_item.h"

#include "platform/ui/button.h"

namespace plat {

void NavigationItem::setTitle(std::string title) {
  title_ = std::move(title);
  changed();
}

void NavigationItem::setLeftBarButtonItem(std::shared_ptr<Button> button) {
  left_ = std::move(button);
  changed();
}

void NavigationItem::setRightBarButtonItem(std::shared_ptr<Button> button) {
  right_ = std::move(button);
  changed();
}

void NavigationItem::setHidesBackButton(bool hides) {
  hidesBackButton_ = hides;
  changed();
}

}  // namespace plat
