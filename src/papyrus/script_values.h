// Writing the values of a script call: an argument list handed over by the
// script engine, and the values in it.
#pragma once

#include <cstdint>

#include "host/game_runtime.h"
#include "protocol/script_protocol.h"

namespace kestrune {

using script_protocol::ScriptValue;

// Resizes the engine's list to `count` entries and gives its first entry;
// null when the list could not be made that long.
ScriptValue* ResizeArguments(game::ArgumentList* list, std::uint32_t count);

// Each of these first clears what the value held.
// The form as an object of the script class the registry binds to
// `typeCode`, named by the form's script object handle; None for a null form
// (or a type code the registry binds to no class).
void PackFormArgument(ScriptValue* value, const game::TESForm* form, std::uint32_t typeCode);
// The text as a String, interned as a game string.
void SetStringArgument(ScriptValue* value, const char* text);
void SetFloatArgument(ScriptValue* value, float number);

}  // namespace kestrune
