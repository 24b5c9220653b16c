#pragma once

// A module beside the running executable (or the runtime library) that is loaded the first time it is
// needed and then kept for the life of the process, because objects it made
// keep running its code. The heavy libraries (transfers, images, the GUI)
// live in such modules so that every process starts without them.

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

class QLibrary;

namespace runtime {

class OnDemandModule {
 public:
  // Where the module's file lies. The runtime library's folder holds it for
  // every program linked with the runtime, test programs included.
  enum class Folder { executable, runtime_library };

  // what names the module in messages ("Síťový modul", "Obrazový modul").
  OnDemandModule(std::string file_name, std::string factory_symbol, std::string what,
                 Folder folder = Folder::executable);
  ~OnDemandModule();
  OnDemandModule(const OnDemandModule&) = delete;
  OnDemandModule& operator=(const OnDemandModule&) = delete;

  // <folder of the running executable or the runtime library>/<file name>
  std::filesystem::path path() const;

  // The address of the factory symbol, loading the module on the first call.
  // Absent after a failed load (not retried); error() then says why.
  void* factory();
  std::string error() const;

 private:
  std::string file_name_;
  std::string factory_symbol_;
  std::string what_;
  Folder folder_;
  mutable std::mutex mutex_;
  std::unique_ptr<QLibrary> library_;
  void* factory_ = nullptr;
  std::string error_;
};

}  // namespace runtime
