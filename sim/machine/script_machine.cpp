#include "sim/machine/script_machine.h"

#include <utility>

#include "sim/image/services.h"
#include "sim/machine/script_callouts.h"
#include "sim/machine/script_classes.h"
#include "sim/machine/script_interpreter.h"

namespace sim::machine {

ScriptMachine::ScriptMachine()
    : callouts_(std::make_unique<ScriptCallouts>(*this)),
      classes_(std::make_unique<ScriptClasses>(*callouts_)),
      interpreter_(std::make_unique<ScriptInterpreter>(*classes_, *callouts_)) {}
ScriptMachine::~ScriptMachine() { Reset(); }

bool ScriptMachine::Load(const std::vector<std::uint8_t>& bytes, std::string* error) {
  return classes_->Load(bytes, error);
}

bool ScriptMachine::LoadFile(const std::string& path, std::string* error) { return classes_->LoadFile(path, error); }

bool ScriptMachine::Define(ScriptImage image, std::string* error) {
  return classes_->Add(std::make_unique<ScriptImage>(std::move(image)), error) != nullptr;
}

bool ScriptMachine::HasClass(const std::string& name) const { return classes_->Knows(name); }

ScriptClassInfo* ScriptMachine::ClassInfo(const std::string& name) {
  CallOutcome out = interpreter_->Run([&](Chain&, Value&) {
    Class* c = classes_->Find(name);
    if (!c) HaltMissing(name);
    classes_->Link(c);
    return true;
  });
  Class* c = out.completed ? classes_->Find(name) : nullptr;
  return c ? c->info : nullptr;
}

void ScriptMachine::SetNative(const std::string& className, const std::string& functionName, NativeMethod method) {
  callouts_->Set(className, functionName, std::move(method));
}

ScriptObject* ScriptMachine::NewObject(const std::string& className, std::uint64_t handle) {
  ScriptObject* object = nullptr;
  interpreter_->Run([&](Chain&, Value&) {
    Class* c = classes_->Find(className);
    if (!c || !c->image) HaltMissing(className);
    object = classes_->NewObject(c, handle);
    return true;
  });
  return object;
}

Value ScriptMachine::ObjectValue(ScriptObject* object) const {
  return object && IsLiveScriptObject(object) ? Value::Object(WordOf(object->classInfo), object) : Value();
}

bool ScriptMachine::IsMachineObject(const ScriptObject* object) const {
  return classes_->InstanceOf(object) != nullptr;
}

const Value* ScriptMachine::Variable(ScriptObject* object, const std::string& name) const {
  Instance* instance = classes_->InstanceOf(object);
  if (!instance) return nullptr;
  std::string key = LowerName(name);
  auto it = instance->cls->varIndex.find(key);
  if (it != instance->cls->varIndex.end()) return &instance->vars[it->second];
  return key == "::state" ? &instance->state : nullptr;
}

bool ScriptMachine::SetVariable(ScriptObject* object, const std::string& name, const Value& v) {
  Instance* instance = classes_->InstanceOf(object);
  if (!instance) return false;
  std::string key = LowerName(name);
  auto it = instance->cls->varIndex.find(key);
  if (it == instance->cls->varIndex.end()) return false;
  instance->vars[it->second] = classes_->Convert(v, classes_->TypeOf(instance->cls->allVars[it->second]->type));
  return true;
}

std::string ScriptMachine::StateOf(ScriptObject* object) const {
  Instance* instance = classes_->InstanceOf(object);
  return instance ? instance->state.text() : "";
}

CallOutcome ScriptMachine::Call(ScriptObject* self, const std::string& function, const std::vector<Value>& args) {
  Value object = ObjectValue(self);
  return interpreter_->Run([&](Chain& chain, Value& result) {
    return interpreter_->CallOn(chain, object, function, args, nullptr, result, false);
  });
}

CallOutcome ScriptMachine::Send(ScriptObject* self, const std::string& event, const std::vector<Value>& args) {
  Value object = ObjectValue(self);
  bool found = false;
  CallOutcome out = interpreter_->Run([&](Chain& chain, Value& result) {
    return interpreter_->CallOn(chain, object, event, args, nullptr, result, true, &found);
  });
  out.found = found;
  return out;
}

CallOutcome ScriptMachine::CallStatic(const std::string& className, const std::string& function,
                                      const std::vector<Value>& args) {
  return interpreter_->Run([&](Chain& chain, Value& result) {
    return interpreter_->CallStatic(chain, className, function, args, nullptr, result);
  });
}

CallOutcome ScriptMachine::GetProperty(ScriptObject* self, const std::string& property) {
  Value object = ObjectValue(self);
  return interpreter_->Run(
      [&](Chain& chain, Value& result) { return interpreter_->PropGet(chain, object, property, nullptr, result); });
}

CallOutcome ScriptMachine::SetProperty(ScriptObject* self, const std::string& property, const Value& v) {
  Value object = ObjectValue(self);
  return interpreter_->Run(
      [&](Chain& chain, Value& result) { return interpreter_->PropSet(chain, object, property, v, result); });
}

void ScriptMachine::SetStepLimit(std::uint64_t steps) { interpreter_->SetStepLimit(steps); }

const std::vector<ScriptError>& ScriptMachine::Errors() const { return interpreter_->Errors(); }
void ScriptMachine::ClearErrors() { interpreter_->ClearErrors(); }
const std::vector<ScriptMachine::PluginCall>& ScriptMachine::PluginNativeCalls() const {
  return callouts_->PluginCalls();
}

void ScriptMachine::Reset() {
  // Frames of a run would lose their objects and code under them.
  if (interpreter_->Running()) {
    Fault("the script machine was reset while a script ran");
    return;
  }
  classes_->Reset();
  callouts_->Clear();
  interpreter_->Forget();
}

}  // namespace sim::machine
