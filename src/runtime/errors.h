#pragma once

// Error kinds of the runtime. Every text is the one the technician sees.

#include <exception>
#include <stdexcept>
#include <string>
#include <string_view>

namespace runtime {

// Ends the current task with the given exit status. Task mode turns it into the
// process's exit status; the automation pipeline catches it per step. It is
// deliberately not a std::exception, so that ordinary error handlers let it pass.
struct TaskExit {
  int code = 0;
};

// A failure whose text is meant for the user.
class UserError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A name that is not known (an unknown task id).
class LookupError : public UserError {
 public:
  using UserError::UserError;
};

// A caller passed arguments that cannot work together.
class ArgumentError : public UserError {
 public:
  using UserError::UserError;
};

// A required file does not exist.
class FileNotFoundError : public UserError {
 public:
  using UserError::UserError;
};

// What went wrong with the path registry, an entry of it or a file it names.
// Each kind has one text (registry_error in runtime/registry_reader.h).
enum class RegistryFailure {
  file_missing,        // a required JSON file does not exist
  file_unreadable,     // it cannot be read or is no valid JSON
  file_not_object,     // it holds something else than a JSON object
  path_missing,        // nothing exists at a path that must exist
  blank_key,           // a path key that is blank
  blank_reference,     // a path reference that is blank
  blank_script_key,    // a script key that is blank
  key_missing,         // a dotted key that names nothing
  key_not_text,        // a path key whose value is not a non-blank text
  scripts_not_object,  // the scripts member is something else than an object
  descriptor_invalid,  // a script descriptor neither text nor object
  descriptor_empty,    // a descriptor without source path, task id and entry module
};

// A path-registry entry or a required file that is missing or broken. Only
// task mode turns it into the end of a task (report_registry_error); the
// launcher and the wizard handle it like any other user error.
class RegistryError : public UserError {
 public:
  RegistryError(RegistryFailure kind, const std::string& text) : UserError(text), kind_(kind) {}
  RegistryFailure kind() const { return kind_; }

 private:
  RegistryFailure kind_;
};

// A line and a line end on the standard error stream, flushed.
void write_stderr_line(std::string_view line);

// How a task's unexpected error is reported, in task mode and per step of a
// pipeline alike: head followed by the error's text, then one line
// "   příčina: {text}" for each error nested in it, outermost first.
void write_error_chain(std::string_view head, const std::exception& error);

// How a task ends on a registry failure: the message and a line end on the
// standard error stream, flushed. Returns the task's status, 1.
int report_registry_error(const RegistryError& error);

}  // namespace runtime
