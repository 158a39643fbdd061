#pragma once
// Pictures from image files (JPEG, PNG, TIFF, ... as OpenCV's codecs read them) as arrays, with the sample values
// of the file: 8-bit pictures give 0..255, 16-bit ones 0..65535, as f32.

#include "compute/VexaArray.h"

#include <string>

namespace vx {

// Colour: 3 x W x H (red, green, blue of a pixel adjacent); grey: W x H. Throws vx::Exception naming the path
// when the file cannot be read as a picture.
Array loadImage(const std::string &path, bool color);

} // namespace vx
