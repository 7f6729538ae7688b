// The program variables that the settings are bound to, and the plug-in
// handle. One global instance, g_config; every setting field starts out
// holding its setting's default.
#pragma once

#include <cstdint>

#include "plugin/script_extender.h"

namespace kestrune {

struct ConfigValues {
  std::int32_t bModEnable = 1;
  std::int32_t IgnorePlayer = 0;
  std::int32_t IgnoreArmorType = 0;
  std::int32_t HeadshotNotification = 1;
  // [BodyPart][ArmorType]: Head, Body, Arm, Leg by NoArmor, LightArmor,
  // HeavyArmor.
  float DamageMults[4][3] = {
      {4.0f, 3.0f, 2.0f},
      {1.0f, 1.0f, 1.0f},
      {0.2f, 0.2f, 0.2f},
      {0.2f, 0.2f, 0.2f},
  };
  float FloatingHeadshotSize = 0.5f;
  std::int32_t FloatingHeadshotColor = 3200456;  // 0x30D5C8
  float FloatingHeadshotDispersion = 3.0f;
  float FloatingHeadshotOffsetX = 0.0f;
  float FloatingHeadshotOffsetY = -5.0f;
  skse::PluginHandle pluginHandle = skse::kInvalidPluginHandle;
};

extern ConfigValues g_config;

}  // namespace kestrune
