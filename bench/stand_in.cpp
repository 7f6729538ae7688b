#include "stand_in.h"

#include <windows.h>

#include <cstdint>

#include "report.h"
#include "sim/image/image.h"
#include "sim/image/services.h"
#include "sim/world/menus.h"
#include "sim/world/projection.h"

namespace bench {

namespace {

using ResolveFn = bool(__cdecl*)(const std::uint32_t*, sim::Actor**);
using MakeStringFn = void*(__thiscall*)(void*, const char*);
using ReleaseStringFn = void(__thiscall*)(void*);
using LookupFn = sim::HitNodeRecord*(__thiscall*)(sim::CallSiteObject*, sim::Actor*);
using SendEventFn = void(__thiscall*)(void*, const void*);
using AttachSinkFn = void(__thiscall*)(void*, void*);
using IsMenuOpenFn = bool(__thiscall*)(void*, const void*);
using MenuHashFn = void(__cdecl*)(std::uint32_t*, std::uint32_t);
using ProjectFn = bool(__cdecl*)(const float*, const float*, const sim::Point3*, float*, float*, float*, float);
using InvokeFn = bool(__thiscall*)(void*, const char*, sim::ScaleformValue*, const sim::ScaleformValue*, std::uint32_t);

// The address is not checked in any way: the caller must name a function type with the routine's
// exact calling convention and parameters.
template <typename Fn>
Fn At(std::uintptr_t address) {
  return reinterpret_cast<Fn>(address);
}

std::uint32_t __thiscall IdleReceive(void*, const void*, void*) { return 0; }
// The dispatcher calls the sink as a game object, through a table of functions. The receiver sits
// in slot 1; slot 0 is null and must not be called.
void* g_idleSinkVtable[2] = {nullptr, reinterpret_cast<void*>(&IdleReceive)};
struct IdleSink {
  void** vtable = g_idleSinkVtable;
} g_idleSink;
// Static storage starts as zeros, which serves here as a dispatcher without sinks. Being static,
// it and the sink outlive the attachment.
alignas(4) std::uint8_t g_benchDispatcher[0x30];

void* WidgetMovie() {
  const char* name = sim::Intern("Crestline");
  sim::MenuTable& table = sim::Menus::Get().Manager()->menus;
  // Walks all slots of the table; one whose `next` is null counts as unused. Names are compared by
  // address, which relies on Intern giving equal texts the same pointer.
  for (std::uint32_t i = 0; i < table.capacity; ++i)
    if (table.entries[i].next && table.entries[i].name == name && table.entries[i].menu)
      return table.entries[i].menu->movie;
  return nullptr;
}

}  // namespace

StandInShare MeasureStandIn(Scene& scene) {
  StandInShare s;
  std::uint32_t handle = scene.target->refHandle;
  // Counted by reference inside the step, so the calls made while calibrating the batch are
  // included as well.
  long resolved = 0;
  s.resolve = Measure([&] {
    sim::Actor* actor = nullptr;
    At<ResolveFn>(sim::gaddr::ResolveReferenceHandle)(&handle, &actor);
    ++resolved;
  });
  // Each resolve leaves one reference on the target. Taking them off in one step keeps the release
  // out of the timing and restores the actor's count.
  InterlockedExchangeAdd(&scene.target->refCount, -resolved);  // the references the routine took

  const char* name = "NPC Spine1 [Spn1]";
  s.makeString = Measure([&] {
    void* text = nullptr;
    // The string is released within the same step, so the figure is the cost of the pair and no
    // strings pile up.
    At<MakeStringFn>(sim::gaddr::MakeGameString)(&text, name);
    At<ReleaseStringFn>(sim::gaddr::ReleaseGameString)(&text);
  });
  s.lookup = Measure([&] { At<LookupFn>(sim::gaddr::LookupHitNodeRecord)(&scene.body.site, scene.target); });

  At<AttachSinkFn>(sim::gaddr::AttachEventSink)(g_benchDispatcher, &g_idleSink);
  int event = 0;
  s.dispatch = Measure([&] { At<SendEventFn>(sim::gaddr::SendDispatcherEvent)(g_benchDispatcher, &event); });

  const char* menu = sim::Intern("Crestline");
  s.isMenuOpen = Measure([&] { At<IsMenuOpenFn>(sim::gaddr::IsMenuOpen)(sim::Menus::Get().Manager(), &menu); });
  std::uint32_t hash = 0;
  s.menuHash = Measure([&] {
    // The hash is given the address of the interned name as a 32-bit number, not its characters.
    At<MenuHashFn>(sim::gaddr::MenuNameHash)(&hash, static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(menu)));
  });
  const float viewport[4] = {0, 1, 0, 1};
  s.project = Measure(
      [&] {
        float x = 0, y = 0, z = 0;
        At<ProjectFn>(sim::gaddr::ProjectWorldPoint)(reinterpret_cast<const float*>(sim::gaddr::WorldToCameraMatrix),
                                                     viewport, &scene.target->marker, &x, &y, &z, 1e-5f);
      },
      201, 0, [] { sim::Screen::Get().ForgetCalls(); });
  // Null when no Crestline menu has a movie. The Invoke figure then stays at zero and adds nothing
  // to Draw().
  void* movie = WidgetMovie();
  auto number = [](double n) {
    sim::ScaleformValue v{nullptr, sim::kScaleformNumber, {}};
    v.data.number = n;
    return v;
  };
  sim::ScaleformValue text{nullptr, sim::kScaleformString, {}};
  text.data.string = "HEADSHOT";
  const sim::ScaleformValue values[6] = {text, number(0.5), number(0.4), number(75), number(3200456), number(-4)};
  if (movie) {
    // The movie's first word points to its function table. The entry is fetched once, before the
    // timing, so the figure covers the call alone.
    auto invoke = (*static_cast<InvokeFn**>(movie))[sim::kMovieSlotInvoke];
    s.invoke = Measure([&] { invoke(movie, "_root.widget.SetDamageText", nullptr, values, 6); }, 201, 0,
                       [] { sim::Menus::Get().TakeMovieCalls(); });
  }
  // The last batches have left records that no `between` step removes.
  sim::Menus::Get().TakeMovieCalls();
  sim::Screen::Get().ForgetCalls();
  return s;
}

void PrintStandInShare(const StandInShare& standIn) {
  Heading("The stand-in's own routines in those figures (called at the game's addresses)");
  // The row shows one call, so 5 ns here stands for 10 ns of a hit.
  Row("ResolveReferenceHandle (twice per hit)", standIn.resolve);
  Row("LookupHitNodeRecord", standIn.lookup);
  Row("MakeGameString and ReleaseGameString", standIn.makeString);
  Row("SendDispatcherEvent to one idle sink", standIn.dispatch);
  Row("IsMenuOpen", standIn.isMenuOpen);
  Row("the menu table's hash", standIn.menuHash);
  Row("ProjectWorldPoint", standIn.project);
  Row("the widget movie's Invoke (recording the call)", standIn.invoke);
}

}  // namespace bench
