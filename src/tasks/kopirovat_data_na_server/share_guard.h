#pragma once

// The server month folder the run made or found at its start, and the check
// that a path there still leads to that same folder. When the VPN drops, the
// share's mount point (or a folder of the same name) can stay behind on the
// local disk; copies made there would look verified and their sources would
// be archived although the server never got them.

#include "platform/share_files.h"
#include "runtime/errors.h"
#include "runtime/text.h"

namespace tasks::kopirovat_data_na_server {

// The run cannot go on: the share is gone or is another folder now.
class ShareLost : public runtime::UserError {
 public:
  using runtime::UserError::UserError;
};

class ShareGuard {
 public:
  // Remembers which folder the month folder is; throws ShareLost when it
  // cannot be examined.
  explicit ShareGuard(const runtime::fs::path& month_folder);

  const runtime::fs::path& month_folder() const { return month_folder_; }

  // Throws ShareLost when the month folder is missing or is another folder
  // than at the start.
  void check() const;

 private:
  runtime::fs::path month_folder_;
  platform::FileIdentity identity_;
};

}  // namespace tasks::kopirovat_data_na_server
