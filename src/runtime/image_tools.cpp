#include "runtime/image_tools.h"

#include "platform/platform.h"
#include "runtime/on_demand_module.h"
#include "runtime/text.h"

#ifndef TARVO_VISION_MODULE_FILE
#error "TARVO_VISION_MODULE_FILE must name the image module's file"
#endif

namespace runtime {

ImageError::ImageError(Kind kind, const std::string& message) : UserError(message), kind_(kind) {}
// Out of line, so that the type's identity lives in the runtime library and
// an error thrown inside the image module is caught as this type.
ImageError::~ImageError() = default;

ImageTools::~ImageTools() = default;

namespace {

OnDemandModule& image_module() {
  static OnDemandModule module(TARVO_VISION_MODULE_FILE, IMAGE_MODULE_FACTORY_SYMBOL, "Obrazový modul");
  return module;
}

}  // namespace

std::filesystem::path image_module_path() {
  return image_module().path();
}

std::unique_ptr<ImageTools> make_image_tools() {
  auto factory = reinterpret_cast<ImageModuleFactoryFunction>(image_module().factory());
  if (factory == nullptr) {
    throw ImageError(ImageError::Kind::unavailable, image_module().error());
  }
  return std::unique_ptr<ImageTools>(factory());
}

}  // namespace runtime
