#pragma once
// The images of the gesture grid's nodes by their resource names: the bundle's
// artwork when it ships them, else a plain drawing of the same node, so that a
// bundle without the artwork still shows a grid a person can use.

#include <memory>
#include <string_view>

#include "platform/graphics/image.h"

namespace GPGestureNodeImage {

inline constexpr const char* kNormal = "gesture_node_normal.png";
inline constexpr const char* kSelected = "gesture_node_selected.png";
inline constexpr const char* kSelectedError = "gesture_node_selected_error";

// Side of a node's image, in points.
inline constexpr double kNodeSide = 60;

// The main bundle's image; for the three node names a drawn node when the
// bundle lacks it. Null only for another name the bundle lacks.
std::shared_ptr<plat::Image> imageNamed(std::string_view name);

// The drawn stand-in for one of the three node names; null for other names.
std::shared_ptr<plat::Image> drawnNodeImage(std::string_view name);

}  // namespace GPGestureNodeImage
