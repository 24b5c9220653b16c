#pragma once

// What a failed file operation means for the technician: the kind of an error
// code (full, read-only, unreachable, denied) and its Czech cause, made here
// for every part that reports a file error.

#include "platform/share_files.h"

#include <filesystem>
#include <string>
#include <system_error>

namespace runtime {

using FileErrorKind = platform::FileErrorKind;

FileErrorKind file_error_kind(const std::error_code& code);

// The Czech cause of a kind; the share's words when the path lies on the
// company share. Nothing for FileErrorKind::other.
const char* czech_file_error_cause(FileErrorKind kind, bool on_share = false);

// "<Czech cause>: '<path>' (<system text>)", or "<system text>: '<path>'"
// when the kind has no Czech cause; without the path part when it is empty.
std::string file_error_text(const std::error_code& code, const std::filesystem::path& path, bool on_share = false);

}  // namespace runtime
