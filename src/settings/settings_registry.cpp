#include "settings/settings_registry.h"

#include <bit>
#include <cstring>

#include "settings/convert.h"
#include "settings/ini_store.h"
#include "settings/whole_word.h"

namespace kestrune {
namespace {

constexpr std::size_t kNameLimit = 49;

bool AcceptedName(const char* name) { return name && strnlen(name, kNameLimit + 1) <= kNameLimit; }

std::int32_t Convert(std::int32_t value, std::int32_t*) { return value; }
std::int32_t Convert(float value, std::int32_t*) { return TruncateToInt(value); }
float Convert(std::int32_t value, float*) { return NearestFloat(value); }
float Convert(float value, float*) { return value; }

}  // namespace

template <typename T>
void SettingsManager::SettingLink<T>::SetFromInt(std::int32_t value) {
  WriteWord(*variable_, Convert(value, variable_));
}

template <typename T>
void SettingsManager::SettingLink<T>::SetFromFloat(float value) {
  WriteWord(*variable_, Convert(value, variable_));
}

template class SettingsManager::SettingLink<std::int32_t>;
template class SettingsManager::SettingLink<float>;

std::int32_t Setting::AsInt() const {
  return type == SettingType::Int ? ReadWord(value.i) : TruncateToInt(ReadWord(value.f));
}

float Setting::AsFloat() const {
  return type == SettingType::Float ? ReadWord(value.f) : NearestFloat(ReadWord(value.i));
}

void Setting::Change(std::int32_t v) {
  if (type == SettingType::Int)
    WriteWord(value.i, v);
  else
    WriteWord(value.f, NearestFloat(v));
  Commit();
}

void Setting::Change(float v) {
  if (type == SettingType::Float)
    WriteWord(value.f, v);
  else
    WriteWord(value.i, TruncateToInt(v));
  Commit();
}

std::uint32_t Setting::Bits() const {
  // Compared as bits, so that a NaN equals itself.
  return type == SettingType::Int ? std::bit_cast<std::uint32_t>(ReadWord(value.i))
                                  : std::bit_cast<std::uint32_t>(ReadWord(value.f));
}

void Setting::Commit() {
  // Two scripts changing one setting at once: each reads the value afresh
  // for the file and for every link, but their writes may land in the other
  // order, the older value last. So after each write the writer looks again
  // and writes once more while the setting no longer holds what it wrote.
  // The last change's own writes come after it, so the file and every
  // variable end holding the setting's last value. Readers take no lock.
  for (std::uint32_t written = WriteToFile(); Bits() != written;) written = WriteToFile();
  for (SettingsManager::SettingLinkPrototype* link : links)
    for (std::uint32_t pushed = PushTo(*link); Bits() != pushed;) pushed = PushTo(*link);
}

std::uint32_t Setting::WriteToFile() const {
  std::uint32_t bits = Bits();
  if (type == SettingType::Int)
    WriteIntSetting(section.c_str(), key.c_str(), std::bit_cast<std::int32_t>(bits));
  else
    WriteFloatSetting(section.c_str(), key.c_str(), std::bit_cast<float>(bits));
  return bits;
}

std::uint32_t Setting::PushTo(SettingsManager::SettingLinkPrototype& link) const {
  std::uint32_t bits = Bits();
  if (type == SettingType::Int)
    link.SetFromInt(std::bit_cast<std::int32_t>(bits));
  else
    link.SetFromFloat(std::bit_cast<float>(bits));
  return bits;
}

Setting* SettingsManager::Declare(SettingType type, const char* section, const char* key) {
  if (!AcceptedName(section) || !AcceptedName(key)) return nullptr;
  // Never released: a record replaced by a second declaration of its key
  // stays alive for the links bound to it.
  Setting* setting = new Setting{type, section, key, {}, {}};
  settings_[setting->key] = setting;
  return setting;
}

void SettingsManager::DeclareInt(const char* section, const char* key, std::int32_t defaultValue) {
  if (Setting* setting = Declare(SettingType::Int, section, key))
    WriteWord(setting->value.i, ReadIntSetting(section, key, defaultValue));
}

void SettingsManager::DeclareFloat(const char* section, const char* key, float defaultValue) {
  if (Setting* setting = Declare(SettingType::Float, section, key))
    WriteWord(setting->value.f, ReadFloatSetting(section, key, defaultValue));
}

Setting* SettingsManager::Find(const char* key) const {
  if (!AcceptedName(key)) return nullptr;
  auto found = settings_.find(std::string_view(key));
  return found == settings_.end() ? nullptr : found->second;
}

template <typename T>
void SettingsManager::Bind(T* variable, const char* key) {
  Setting* setting = Find(key);
  if (!setting) return;
  auto* link = new SettingLink<T>(variable);  // never released, like the setting
  setting->links.push_back(link);
  setting->PushTo(*link);
}

void SettingsManager::BindInt(std::int32_t* variable, const char* key) { Bind(variable, key); }
void SettingsManager::BindFloat(float* variable, const char* key) { Bind(variable, key); }

KestruneSettings* KestruneSettings::Instance() {
  static KestruneSettings* const instance = new KestruneSettings;
  return instance;
}

std::int32_t GetSettingInt(const char* name) {
  const Setting* setting = KestruneSettings::Instance()->Find(name);
  return setting ? setting->AsInt() : 0;
}

float GetSettingFloat(const char* name) {
  const Setting* setting = KestruneSettings::Instance()->Find(name);
  return setting ? setting->AsFloat() : 0.0f;
}

void SetSettingInt(const char* name, std::int32_t value) {
  if (Setting* setting = KestruneSettings::Instance()->Find(name)) setting->Change(value);
}

void SetSettingFloat(const char* name, float value) {
  if (Setting* setting = KestruneSettings::Instance()->Find(name)) setting->Change(value);
}

}  // namespace kestrune
