// The stand-in's script engine as the plug-in reaches it: the registry at
// its fixed place, the handle policies, the native table and the
// dispatcher.
#include <gmock/gmock.h>

#include "events_fixture.h"
#include "sim.h"

using events_testing::ScriptEventsTest;
using testing::ElementsAre;

namespace {

using ScriptEngineTest = ScriptEventsTest;

TEST_F(ScriptEngineTest, RegistryAndPoliciesAreWhereThePluginLooks) {
  skse::ScriptRegistry* registry = skse::GetScriptRegistry();
  ASSERT_NE(registry, nullptr);
  EXPECT_EQ(static_cast<void*>(registry), engine.Registry());
  // The policy can be reached through the registry or by GetResolvePolicy; both ways must end at
  // the same object.
  EXPECT_EQ(static_cast<void*>(skse::GetObjectHandlePolicy(registry)), engine.HandlePolicy());
  EXPECT_EQ(static_cast<void*>(skse::GetResolvePolicy()), engine.HandlePolicy());

  skse::ScriptClass* actorClass = nullptr;
  ASSERT_TRUE(skse::LookupFormTypeScriptClass(registry, 62, &actorClass));
  EXPECT_EQ(engine.ClassName(actorClass), "Actor");
  // Starts as null so that the check below can tell that a failed lookup leaves the output alone.
  skse::ScriptClass* untouched = nullptr;
  EXPECT_FALSE(skse::LookupFormTypeScriptClass(registry, 200, &untouched));
  EXPECT_EQ(untouched, nullptr);
}

// Makes a handle for an actor, puts it to the policy's type, validity and resolve functions, then
// destroys the object and asks again.
TEST_F(ScriptEngineTest, ResolvePolicyKnowsTypeValidityAndForm) {
  sim::Actor* actor = sim::World::Get().MakeActor(0x14, nullptr);
  skse::ObjectHandlePolicy* policy = skse::GetResolvePolicy();
  std::uint64_t handle = skse::CreateObjectHandle(policy, 62, actor);
  EXPECT_GT(handle, std::uint64_t{0xFFFFFFFF});  // a handle with high bits
  // The same form and type give the same handle again, not a new one.
  EXPECT_EQ(skse::CreateObjectHandle(policy, 62, actor), handle);

  // These functions are fetched by slot number and called with the policy as an explicit first
  // argument, so a wrong slot constant would call some other function.
  auto isType = game::VirtualSlot<skse::HandleIsTypeFn>(policy, skse::kPolicySlotHandleIsType);
  auto isValid = game::VirtualSlot<skse::HandleIsValidFn>(policy, skse::kPolicySlotHandleIsValid);
  auto resolve = game::VirtualSlot<skse::ResolveObjectHandleFn>(policy, skse::kPolicySlotResolveObjectHandle);
  EXPECT_TRUE(isType(policy, 62, handle));
  EXPECT_TRUE(isType(policy, 0, handle));  // every form is a Form
  EXPECT_FALSE(isType(policy, 41, handle));
  EXPECT_TRUE(isValid(policy, handle));
  EXPECT_EQ(resolve(policy, 62, handle), actor);
  // The form exists, but resolving it under a type that it does not have gives null.
  EXPECT_EQ(resolve(policy, 41, handle), nullptr);

  // The handle's number stays the same, yet it is no longer valid and resolves to null even under
  // its right type.
  engine.DestroyObject(handle);
  EXPECT_FALSE(isValid(policy, handle));
  EXPECT_EQ(resolve(policy, 62, handle), nullptr);
}

TEST_F(ScriptEngineTest, RegistryRecordsNativesAndTheirFlags) {
  skse::ScriptRegistry* registry = skse::GetScriptRegistry();
  // A plain int serves as the native, since the test only compares the address that the registry
  // recorded.
  int native = 0;
  game::VirtualSlot<skse::RegisterNativeFunctionFn>(registry, skse::kRegistrySlotRegisterNativeFunction)(registry,
                                                                                                        &native);
  game::VirtualSlot<skse::SetNativeFunctionFlagsFn>(registry, skse::kRegistrySlotSetNativeFunctionFlags)(
      registry, "Kestrune", "GetSettingInt", 1);
  EXPECT_THAT(engine.Natives(), ElementsAre(&native));
  ASSERT_EQ(engine.NativeFlags().size(), 1u);
  EXPECT_EQ(engine.NativeFlags()[0].className, "Kestrune");
  EXPECT_EQ(engine.NativeFlags()[0].functionName, "GetSettingInt");
  EXPECT_EQ(engine.NativeFlags()[0].flags, 1u);
}

// A sink that notes its calls and answers as told.
class NotingSink : public skse::BSTEventSink<int> {
 public:
  // The list belongs to the caller and must outlive the sink.
  NotingSink(std::vector<int>* calls, int id, std::uint32_t answer) : calls_(calls), id_(id), answer_(answer) {}
  std::uint32_t ReceiveEvent(const int* event, game::EventDispatcher*) override {
    // Packs the sink and the event into one number: sink 1 hearing event 5 notes 105.
    calls_->push_back(id_ * 100 + *event);
    return answer_;
  }

 private:
  std::vector<int>* calls_;
  int id_;
  std::uint32_t answer_;
};

// The second sink answers 1, which ends the walk, so 105 and 205 are noted but 305 is not.
// Stopping detaches nothing: all three sinks stay on the list.
TEST_F(ScriptEngineTest, DispatcherCallsItsSinksInOrderUntilOneStops) {
  game::EventDispatcher dispatcher{};
  game::EventDispatcher other{};
  std::vector<int> calls;
  NotingSink first(&calls, 1, 0), second(&calls, 2, 1), third(&calls, 3, 0);
  for (NotingSink* sink : {&first, &second, &third}) game::AttachEventSink::get()(&dispatcher, sink);
  int event = 5;
  game::SendDispatcherEvent::get()(&dispatcher, &event);
  // This dispatcher has no sinks, so its send adds nothing to the calls; sinks belong to the
  // dispatcher they were attached to.
  game::SendDispatcherEvent::get()(&other, &event);
  EXPECT_THAT(calls, ElementsAre(105, 205));
  EXPECT_EQ(sim::AttachedSinks(&dispatcher).size(), 3u);
}

}  // namespace
