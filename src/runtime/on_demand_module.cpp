#include "runtime/on_demand_module.h"

#include "platform/platform.h"
#include "runtime/text.h"

#include <QLibrary>
#include <QString>

namespace runtime {

OnDemandModule::OnDemandModule(std::string file_name, std::string factory_symbol, std::string what, Folder folder)
    : file_name_(std::move(file_name)),
      factory_symbol_(std::move(factory_symbol)),
      what_(std::move(what)),
      folder_(folder) {}

// Destroying a QLibrary does not unload it, so the module's code stays.
OnDemandModule::~OnDemandModule() = default;

std::filesystem::path OnDemandModule::path() const {
  const std::string beside =
      folder_ == Folder::runtime_library ? platform::runtime_library_path() : platform::executable_path();
  return path_from_utf8(beside).parent_path() / path_from_utf8(file_name_);
}

void* OnDemandModule::factory() {
  std::lock_guard lock(mutex_);
  if (factory_ != nullptr || !error_.empty()) {
    return factory_;
  }
  const std::string shown = path_to_utf8(path());
  auto library = std::make_unique<QLibrary>(QString::fromStdString(shown));
  if (!library->load()) {
    error_ = what_ + " " + shown + " nelze načíst: " + library->errorString().toStdString();
    return nullptr;
  }
  if (auto symbol = library->resolve(factory_symbol_.c_str())) {
    factory_ = reinterpret_cast<void*>(symbol);
    library_ = std::move(library);
    return factory_;
  }
  error_ = what_ + " " + shown + " neodpovídá této verzi programu (chybí " + factory_symbol_ + ").";
  // The library loaded but lacks the symbol; unloading is asked for explicitly, because destroying
  // the handle would not do it.
  library->unload();
  return nullptr;
}

std::string OnDemandModule::error() const {
  std::lock_guard lock(mutex_);
  return error_;
}

}  // namespace runtime
