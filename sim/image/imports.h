// Replaces an entry of a loaded module's import table, so a test can make a
// system call fail for the plug-in alone.
#pragma once

namespace sim {

// Returns the previous function, or null when the module does not import it.
void* ReplaceImport(void* module, const char* dllName, const char* functionName, void* replacement);

}  // namespace sim
