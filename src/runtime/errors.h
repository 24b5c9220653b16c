#pragma once

// Error kinds of the runtime. Every text is the one the technician sees.

#include <stdexcept>
#include <string>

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

// A path-registry entry or a required file that is missing or broken. Only
// task mode turns it into the end of a task (report_registry_error); the
// launcher and the wizard handle it like any other user error.
class RegistryError : public UserError {
 public:
  using UserError::UserError;
};

// How a task ends on a registry failure: the message and a line end on the
// standard error stream, flushed. Returns the task's status, 1.
int report_registry_error(const RegistryError& error);

}  // namespace runtime
