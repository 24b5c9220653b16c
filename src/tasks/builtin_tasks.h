#pragma once

namespace tasks {

// Registers the entry point of every task that this executable carries.
void register_builtin_tasks();

}  // namespace tasks
