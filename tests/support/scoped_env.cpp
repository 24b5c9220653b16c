#include "support/scoped_env.h"

#include "platform/platform.h"

namespace test_support {

ScopedEnv::~ScopedEnv() {
  for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
    if (it->second) {
      platform::set_env(it->first, *it->second);
    } else {
      platform::unset_env(it->first);
    }
  }
}

void ScopedEnv::remember(const std::string& name) {
  saved_.emplace_back(name, platform::get_env(name));
}

ScopedEnv& ScopedEnv::set(const std::string& name, const std::string& value) {
  remember(name);
  platform::set_env(name, value);
  return *this;
}

ScopedEnv& ScopedEnv::unset(const std::string& name) {
  remember(name);
  platform::unset_env(name);
  return *this;
}

}  // namespace test_support
