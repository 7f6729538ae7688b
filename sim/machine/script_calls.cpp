/*
 * Formats a script error for the log and gives natives their arguments by position.
 */
#include "sim/machine/script_calls.h"

namespace sim::machine {

std::string ScriptError::LogText() const {
  std::string text = "error: " + message + "\nstack:";
  for (const std::string& frame : stack) text += "\n\t" + frame;
  return text;
}

const Value& NativeCall::Arg(std::size_t i) const {
  // An index past the end reads as None, so Int(5) gives 0.
  static const Value none;
  return i < args_.size() ? args_[i] : none;
}

}  // namespace sim::machine
