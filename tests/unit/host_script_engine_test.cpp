// The stand-in's script engine as the plug-in's host floor reaches it: the
// registry behind the machine's pointer, the two handle policies over one
// table, the script value routines and their counts, the dispatcher.
#include <gmock/gmock.h>

#include "host/script_engine.h"
#include "papyrus/native_binding.h"
#include "script_events_fixture.h"
#include "sim/engine/native_calls.h"
#include "sim/engine/values.h"
#include "sim/image/image.h"

using events_testing::ScriptEventsTest;
using testing::ElementsAre;

namespace {

using ScriptEngineTest = ScriptEventsTest;

TEST_F(ScriptEngineTest, RegistryAndPoliciesAreWhereThePluginLooks) {
  game::ScriptRegistry* registry = game::GetScriptRegistry();
  ASSERT_NE(registry, nullptr);
  EXPECT_EQ(static_cast<void*>(registry), engine.Registry());
  // The machine holds a pointer to the registry; the registry is no part of it.
  auto* machine = sim::Peek<std::uint8_t*>(sim::gaddr::ScriptVMPtr);
  EXPECT_EQ(sim::Peek<void*>(reinterpret_cast<std::uintptr_t>(machine) + 0x100), engine.Registry());
  EXPECT_EQ(static_cast<void*>(game::GetObjectHandlePolicy(registry)), engine.RegistryPolicy());
  EXPECT_EQ(static_cast<void*>(game::GetResolvePolicy()), engine.ResolvePolicy());
  EXPECT_EQ(static_cast<void*>(game::GetObjectBindPolicy(registry)), engine.BindPolicy());

  game::ScriptClass* actorClass = nullptr;
  ASSERT_TRUE(game::LookupFormTypeScriptClass(registry, 62, &actorClass));
  EXPECT_EQ(probe.ClassName(actorClass), "Actor");
  EXPECT_EQ(probe.ClassCount(62), 2);  // the registry's and the caller's
  game::ReleaseScriptClass(actorClass);
  EXPECT_EQ(probe.ClassCount(62), 1);
  game::ScriptClass* untouched = nullptr;
  EXPECT_FALSE(game::LookupFormTypeScriptClass(registry, 200, &untouched));
  EXPECT_EQ(untouched, nullptr);
}

TEST_F(ScriptEngineTest, ResolvePolicyKnowsTypeValidityAndForm) {
  sim::Actor* actor = sim::World::Get().MakeActor(0x14, nullptr);
  game::ObjectHandlePolicy* policy = game::GetResolvePolicy();
  std::uint64_t handle = game::CreateObjectHandle(policy, 62, actor);
  EXPECT_GT(handle, std::uint64_t{0xFFFFFFFF});  // a handle with high bits
  EXPECT_EQ(game::CreateObjectHandle(policy, 62, actor), handle);
  EXPECT_EQ(game::CreateObjectHandle(policy, 62, nullptr), game::GetInvalidHandle(policy));

  EXPECT_TRUE(game::HandleIsType(policy, 62, handle));
  EXPECT_TRUE(game::HandleIsType(policy, 0, handle));  // every form is a Form
  EXPECT_FALSE(game::HandleIsType(policy, 41, handle));
  EXPECT_TRUE(game::HandleIsValid(policy, handle));
  EXPECT_EQ(game::ResolveObjectHandle(policy, 62, handle), actor);
  EXPECT_EQ(game::ResolveObjectHandle(policy, 41, handle), nullptr);

  engine.DestroyObject(handle);
  EXPECT_FALSE(game::HandleIsValid(policy, handle));
  EXPECT_EQ(game::ResolveObjectHandle(policy, 62, handle), nullptr);
}

// The ownership of values: a String owns one reference of its text, an
// object one lock count of its script object, whose step from one to two
// pins the handle.
TEST_F(ScriptEngineTest, ValuesOwnTheirTextAndTheirObjectsLockCount) {
  sim::Actor* actor = sim::World::Get().MakeActor(0x14, nullptr);
  sim::ScriptValue object = sim::value::Object(actor, 62);
  auto* identifier = object.data.object;
  std::uint64_t handle = engine.HandleFor(actor, 62);
  sim::HeldText text("spoken once");
  sim::ScriptValue string = sim::value::StringOf(text);
  sim::Balances before = sim::TakeBalances();

  auto* copy = reinterpret_cast<game::ScriptValue*>(new sim::ScriptValue[2]());
  game::CopyScriptValue(&copy[0], reinterpret_cast<const game::ScriptValue*>(&object));
  game::CopyScriptValue(&copy[1], reinterpret_cast<const game::ScriptValue*>(&string));
  EXPECT_EQ(sim::ObjectLockCount(identifier), 2);
  EXPECT_EQ(probe.References(handle), 1);
  EXPECT_EQ(sim::StringRefsAt(text.data()), 2);
  // A second copy of the object counts without touching the handle again.
  game::CopyScriptValue(&copy[1], &copy[0]);
  EXPECT_EQ(sim::StringRefsAt(text.data()), 1);
  EXPECT_EQ(sim::ObjectLockCount(identifier), 3);
  EXPECT_EQ(probe.PolicyCalls(sim::PolicyKind::Resolve, sim::policy_slot::AddRefObjectHandle), 1);

  game::DestroyScriptValue(&copy[0]);
  game::DestroyScriptValue(&copy[1]);
  EXPECT_EQ(sim::TakeBalances(), before);
  EXPECT_EQ(probe.PolicyCalls(sim::PolicyKind::Resolve, sim::policy_slot::ReleaseObjectHandle), 1);
  delete[] reinterpret_cast<sim::ScriptValue*>(copy);
}

TEST_F(ScriptEngineTest, RegistryTakesANativeByItsSlotsAndRecordsItsFlags) {
  using Probe = kestrune::NativeFunction1<kestrune::StaticFunctionTag, kestrune::SInt32, kestrune::StringCache::Ref>;
  game::ScriptRegistry* registry = game::GetScriptRegistry();
  game::NativeFunctionBase* native = Probe::Make(
      "Probe", "Kestrune", [](kestrune::StaticFunctionTag*, kestrune::StringCache::Ref) { return 7; }, registry);
  ASSERT_NE(native, nullptr);
  game::RegisterNativeFunction(registry, native);
  game::SetNativeFunctionFlags(registry, "Kestrune", "Probe", 1);
  ASSERT_EQ(probe.NativeTable().size(), 1u);
  EXPECT_EQ(probe.NativeTable()[0].name, "Probe");
  EXPECT_EQ(probe.NativeTable()[0].className, "Kestrune");
  EXPECT_EQ(native->refCount, 1);  // the registry's
  ASSERT_EQ(probe.NativeFlags().size(), 1u);
  EXPECT_EQ(probe.NativeFlags()[0].flags, 1u);
  sim::NativeCallResult r = sim::CallNative("Kestrune", "Probe", {sim::value::String("x")});
  EXPECT_TRUE(r.completed);
  EXPECT_EQ(r.result.kind, sim::ValueKind::Int);
  EXPECT_EQ(r.result.i, 7);
}

// A sink that notes its calls and answers as told.
class NotingSink : public game::BSTEventSink<int> {
 public:
  NotingSink(std::vector<int>* calls, int id, std::uint32_t answer) : calls_(calls), id_(id), answer_(answer) {}
  std::uint32_t ReceiveEvent(const int* event, game::EventDispatcher*) override {
    calls_->push_back(id_ * 100 + *event);
    return answer_;
  }

 private:
  std::vector<int>* calls_;
  int id_;
  std::uint32_t answer_;
};

TEST_F(ScriptEngineTest, DispatcherCallsItsSinksInOrderUntilOneStops) {
  game::EventDispatcher dispatcher{};
  game::EventDispatcher other{};
  std::vector<int> calls;
  NotingSink first(&calls, 1, 0), second(&calls, 2, 1), third(&calls, 3, 0);
  for (NotingSink* sink : {&first, &second, &third}) game::AttachEventSink(&dispatcher, sink);
  int event = 5;
  game::SendDispatcherEvent(&dispatcher, &event);
  game::SendDispatcherEvent(&other, &event);
  EXPECT_THAT(calls, ElementsAre(105, 205));
  EXPECT_EQ(sim::AttachedSinks(&dispatcher).size(), 3u);
}

}  // namespace
