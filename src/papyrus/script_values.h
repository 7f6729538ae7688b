// Writing the values of a script call into an argument list handed over by
// the script engine, the way the engine's own setters write them.
#pragma once

#include <cstdint>

#include "host/game_forms.h"
#include "host/script_engine.h"

namespace kestrune {

// Resizes the engine's list to `count` entries and gives its first entry;
// null when the list could not be made that long.
game::ScriptValue* ResizeArguments(game::ArgumentList* list, std::uint32_t count);

// Each of these first releases what the value held.
// The form as an object of the script class the registry binds to
// `typeCode`, bound to the form's script object; None for a null form, a
// type code the registry binds to no class, or a form without a script
// object.
void PackFormArgument(game::ScriptValue* value, const game::TESForm* form, std::uint32_t typeCode);
// The text as a String holding its own reference to the interned text.
void SetStringArgument(game::ScriptValue* value, const char* text);
void SetFloatArgument(game::ScriptValue* value, float number);
void SetIntArgument(game::ScriptValue* value, std::int32_t number);
void SetNoneArgument(game::ScriptValue* value);

}  // namespace kestrune
