// The program variables that the settings are bound to, and the plug-in
// handle. One global instance, g_config; every setting field starts out
// holding its setting's default.
#pragma once

#include <cstdint>

#include "host/script_extender.h"

namespace kestrune {

// The two indexes of the multiplier table.
enum BodyPart : std::int32_t { Head = 0, Body = 1, Arm = 2, Leg = 3 };
inline constexpr std::int32_t kUnknownBodyPart = -1;

enum ArmorType : std::int32_t { NoArmor = 0, LightArmor = 1, HeavyArmor = 2 };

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
  std::int32_t FloatingHeadshotColor = 0x30D5C8;
  float FloatingHeadshotDispersion = 3.0f;
  float FloatingHeadshotOffsetX = 0.0f;
  float FloatingHeadshotOffsetY = -5.0f;
  skse::PluginHandle pluginHandle = skse::kInvalidPluginHandle;
};

extern ConfigValues g_config;

}  // namespace kestrune
