#pragma once

// The lossless JPEG turn of the image module, with no OpenCV type in sight
// (tests reach it without the library's headers).

#include <string>
#include <string_view>

namespace vision {

// The JPEG with its blocks of coefficients moved upright for orientation 2
// to 8, nothing decoded: exact where the edges that move to the top or the
// left end on whole blocks of every component. No segment but the ones the
// encoder writes (JFIF or Adobe). Throws runtime::ImageError when the data
// cannot be read.
std::string turned_by_blocks(std::string_view jpeg, int orientation);

}  // namespace vision
