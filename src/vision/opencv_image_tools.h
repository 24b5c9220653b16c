#pragma once

// runtime::ImageTools over OpenCV. The only place that includes OpenCV.

#include "runtime/image_tools.h"

#include <memory>

namespace vision {

std::unique_ptr<runtime::ImageTools> make_opencv_image_tools();

}  // namespace vision
