/*
 * Decides whether the plug-in may run in the game that loads it, and then connects it to that
 * game. Process attach opens the log and keeps the module handle. Query must come before Load: it
 * stores the plug-in handle and the extender's interfaces in globals that Load reads without
 * fetching them again. Only the editor, another runtime or an unusable serialization interface
 * makes Query refuse a valid extender; papyrus or task trouble is just logged. Load sets up
 * settings, hit hook, script functions and co-save callbacks, and goes on when one of them is
 * unavailable.
 */
#include "plugin/plugin.h"

#include <cstdint>

#include "hit/hit_hook.h"
#include "host/interfaces.h"
#include "log/log.h"
#include "papyrus/cosave.h"
#include "papyrus/natives.h"
#include "plugin/patch.h"
#include "settings/catalogue.h"
#include "settings/config.h"
#include "settings/settings_registry.h"

namespace kestrune {

namespace {

// An extender without the lookup function is treated like one that lacks the interface, so callers
// have only null to test.
void* GetInterface(const skse::ExtenderInterface* extender, std::uint32_t id) {
  return extender->GetInterfaceById ? extender->GetInterfaceById(id) : nullptr;
}

void LogUnsupportedRuntime(const skse::ExtenderInterface* extender) {
  LogMessage("unsupported runtime version %08X", extender->runtimeVersion);
}

}  // namespace

void OnProcessAttach(void* module) {
  OpenLog();
  LogMessage("(DllMain) DLL_PROCESS_ATTACH");
  g_moduleHandle = module;
}

// Reports failure only by clearing g_papyrusAvailable, so Query carries on and the plug-in can
// load without its script functions.
void CheckPapyrusInterface(const skse::ExtenderInterface* extender) {
  if (extender->runtimeVersion != skse::kRuntime_1_9_32_0) {
    LogUnsupportedRuntime(extender);
    g_papyrusAvailable = false;
    return;
  }
  g_papyrusInterface = static_cast<skse::PapyrusInterface*>(GetInterface(extender, skse::kInterfacePapyrus));
  if (!g_papyrusInterface) {
    LogMessage("couldn't get papyrus interface");
    g_papyrusAvailable = false;
    return;
  }
  // An interface that is too old stays in g_papyrusInterface, so a non-null pointer alone does not
  // mean it is usable. Load tests the flag as well.
  if (g_papyrusInterface->version < skse::kPapyrusVersionRequired) {
    LogMessage("papyrus interface too old (%d expected %d)", static_cast<int>(g_papyrusInterface->version),
               static_cast<int>(skse::kPapyrusVersionRequired));
    g_papyrusAvailable = false;
  }
}

bool Query(const skse::ExtenderInterface* extender, skse::PluginDescription* info) {
  LogMessage("skse_Kestrune");
  // Filled in before any check, so the description is complete even when the answer is false.
  if (info) {
    info->infoVersion = 1;
    info->name = "Kestrune";
    info->version = 1;
  }
  if (!extender) return false;
  // Load passes this handle with every co-save call.
  if (extender->GetOwnPluginHandle) g_config.pluginHandle = extender->GetOwnPluginHandle();

  CheckPapyrusInterface(extender);

  // The runtime is tested three times on purpose (papyrus, task, then the
  // verdict), and each test logs, so a player's log shows every check.
  if (extender->runtimeVersion != skse::kRuntime_1_9_32_0) {
    LogUnsupportedRuntime(extender);
  } else {
    g_taskInterface = static_cast<skse::TaskInterface*>(GetInterface(extender, skse::kInterfaceTask));
    if (!g_taskInterface) {
      LogMessage("couldn't get task interface");
    } else if (g_taskInterface->version < skse::kTaskVersionRequired) {
      LogMessage("task interface too old (%d expected %d)", static_cast<int>(g_taskInterface->version),
                 static_cast<int>(skse::kTaskVersionRequired));
    }
  }

  // Tested ahead of the runtime verdict: an editor with another runtime logs the unsupported
  // version twice, by the papyrus and task checks, and leaves here before the third.
  if (extender->isEditor) {
    LogMessage("loaded in editor, marking as incompatible");
    return false;
  }
  if (extender->runtimeVersion != skse::kRuntime_1_9_32_0) {
    LogUnsupportedRuntime(extender);
    return false;
  }
  // Unlike the two interfaces above, this one is required: without it, or with an older version
  // than required, the plug-in is refused.
  g_serializationInterface =
      static_cast<skse::SerializationInterface*>(GetInterface(extender, skse::kInterfaceSerialization));
  if (!g_serializationInterface) {
    LogMessage("couldn't get serialization interface");
    return false;
  }
  if (g_serializationInterface->version < skse::kSerializationVersionRequired) {
    LogMessage("serialization interface too old (%d expected %d)", static_cast<int>(g_serializationInterface->version),
               static_cast<int>(skse::kSerializationVersionRequired));
    return false;
  }
  return true;
}

bool Load(const skse::ExtenderInterface* extender) {
  LogMessage("load");

  // Settings: the registry and the whole catalogue, then the hit settings
  // bound into g_config.
  KestruneSettings::Instance()->DeclareAll();
  BindHitSettings();

  LogMessage("Kestrune: 0x%08X", static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(g_moduleHandle)));

  // Hit processing: the game routine pointers, then the code patch.
  StoreHitRoutines();
  // Stored before the patch goes in, because from then on a hit can reach the handler at any time.
  StoreTextRoutine();
  // Either failure leaves the game's code as it was, so Load logs it and still sets up the script
  // functions and the co-save.
  switch (InstallHitHook(&HitHookHandler)) {
    case PatchResult::Installed: break;
    case PatchResult::SiteHoldsOtherCode:
      LogMessage(
          "The hit hook was not installed: the game's hit call site holds other code (another plug-in may have patched "
          "it).");
      break;
    case PatchResult::NotWritable:
      LogMessage("The hit hook was not installed: the game's code could not be made writable.");
      break;
  }

  // Script functions: the registration callback, while papyrus is available.
  if (g_papyrusAvailable && g_papyrusInterface && g_papyrusInterface->RegisterPapyrusCallback)
    g_papyrusInterface->RegisterPapyrusCallback(&Kestrune_RegisterPapyrusFunctions);

  // Settings: the floating-text settings bound into g_config.
  BindFloatingTextSettings();

  // Co-save: the unique id and the revert, save and load callbacks (the
  // query made sure the interface is there).
  if (skse::SerializationInterface* s = g_serializationInterface) {
    s->SetCoSaveUniqueID(g_config.pluginHandle, kCoSaveUniqueID);
    s->SetCoSaveRevertCallback(g_config.pluginHandle, &RevertHitRegistrations);
    s->SetCoSaveSaveCallback(g_config.pluginHandle, &SaveHitRegistrations);
    s->SetCoSaveLoadCallback(g_config.pluginHandle, &LoadHitRegistrations);
  }

  return true;
}

}  // namespace kestrune
