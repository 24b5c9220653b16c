// The entry of the tarvo-vision module: the one symbol the runtime looks up.

#include "vision/opencv_image_tools.h"

#if defined(_WIN32)
#define TARVO_VISION_EXPORT __declspec(dllexport)
#else
#define TARVO_VISION_EXPORT __attribute__((visibility("default")))
#endif

// The name must equal runtime::IMAGE_MODULE_FACTORY_SYMBOL.
extern "C" TARVO_VISION_EXPORT runtime::ImageTools* tarvo_vision_create_image_tools_v2() {
  return vision::make_opencv_image_tools().release();
}
