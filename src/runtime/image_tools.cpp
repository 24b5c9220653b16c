#include "runtime/image_tools.h"

#include "platform/platform.h"
#include "runtime/text.h"

#include <QLibrary>
#include <QString>

#include <mutex>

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

struct ModuleState {
  std::mutex mutex;
  ImageToolsFactory test_factory;
  // Kept for the life of the process: tools it made run its code.
  std::unique_ptr<QLibrary> library;
  ImageModuleFactoryFunction module_factory = nullptr;
  std::string load_error;  // set after a failed load; the load is not retried
};

ModuleState& module_state() {
  static ModuleState state;
  return state;
}

}  // namespace

std::filesystem::path image_module_path() {
  const fs::path executable = path_from_utf8(platform::executable_path());
  return executable.parent_path() / TARVO_VISION_MODULE_FILE;
}

std::unique_ptr<ImageTools> make_image_tools() {
  ModuleState& state = module_state();
  ImageModuleFactoryFunction factory = nullptr;
  {
    std::lock_guard lock(state.mutex);
    if (state.test_factory) {
      return state.test_factory();
    }
    if (!state.module_factory && state.load_error.empty()) {
      const fs::path path = image_module_path();
      auto library = std::make_unique<QLibrary>(QString::fromStdString(path_to_utf8(path)));
      if (!library->load()) {
        state.load_error = "Obrazový modul " + path_to_utf8(path) + " nelze načíst: " +
                           library->errorString().toStdString();
      } else if (auto symbol = library->resolve(IMAGE_MODULE_FACTORY_SYMBOL)) {
        state.module_factory = reinterpret_cast<ImageModuleFactoryFunction>(symbol);
        state.library = std::move(library);
      } else {
        state.load_error = "Obrazový modul " + path_to_utf8(path) + " neodpovídá této verzi programu (chybí " +
                           IMAGE_MODULE_FACTORY_SYMBOL + ").";
        library->unload();
      }
    }
    if (!state.module_factory) {
      throw ImageError(ImageError::Kind::unavailable, state.load_error);
    }
    factory = state.module_factory;
  }
  return std::unique_ptr<ImageTools>(factory());
}

namespace testing {

void set_image_tools_factory(ImageToolsFactory factory) {
  std::lock_guard lock(module_state().mutex);
  module_state().test_factory = std::move(factory);
}

void clear_image_tools_factory() { set_image_tools_factory({}); }

}  // namespace testing

}  // namespace runtime
