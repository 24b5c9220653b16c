#pragma once

// Turning pictures upright inside the image module: the OpenCV matrix turn
// and the JPEG turns over libjpeg-turbo (the lossless one in block_turn.h).

#include "vision/block_turn.h"

#include <opencv2/core.hpp>

#include <string>
#include <string_view>

namespace vision {

// The stored picture turned as the EXIF orientation (1 to 8) asks; any other
// value leaves it as it is.
cv::Mat turned_upright(const cv::Mat& stored, int orientation);

// A JPEG that holds the picture only (runtime::jpeg_without_metadata) turned
// upright for orientation 2 to 8, with no EXIF: see
// runtime::ImageTools::upright_without_metadata.
std::string turned_jpeg(std::string_view picture_only, int orientation);

}  // namespace vision
