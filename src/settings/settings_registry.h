// The registry of named settings: each setting holds its section, key, type
// and current value, and pushes every change into the program variables
// bound to it. Values and bound variables are single 32-bit words read and
// written whole (ReadWord/WriteWord): script threads change settings while
// the game's threads read the variables, and no lock is taken.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kestrune {

enum class SettingType : std::int32_t { Int = 0, Float = 1 };

struct Setting;

class SettingsManager {
 public:
  // Receives a setting's value on behalf of one bound variable.
  class SettingLinkPrototype {
   public:
    virtual void SetFromInt(std::int32_t value) = 0;  // slot 0
    virtual void SetFromFloat(float value) = 0;       // slot 1

   protected:
    ~SettingLinkPrototype() = default;
  };
  template <typename T>
  class SettingLink;

  SettingsManager() = default;
  SettingsManager(const SettingsManager&) = delete;
  SettingsManager& operator=(const SettingsManager&) = delete;
  // Releases the map only: settings and links live until the process ends.
  virtual ~SettingsManager() = default;

  // Declare a setting with its layered value. A null name, or one longer
  // than 49 characters, is refused silently. A key declared again names the
  // new setting from then on; the earlier one keeps its links.
  void DeclareInt(const char* section, const char* key, std::int32_t defaultValue);
  void DeclareFloat(const char* section, const char* key, float defaultValue);

  // The setting with exactly this key (case-sensitive, any section), or null.
  Setting* Find(const char* key) const;

  // Link the variable to the setting and copy its value in, converted to
  // the variable's type. A key that names no setting leaves it unchanged.
  void BindInt(std::int32_t* variable, const char* key);
  void BindFloat(float* variable, const char* key);

 private:
  Setting* Declare(SettingType type, const char* section, const char* key);
  template <typename T>
  void Bind(T* variable, const char* key);

  // Looked up by the caller's text as it is, with no copy made.
  struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view name) const noexcept { return std::hash<std::string_view>{}(name); }
  };
  std::unordered_map<std::string, Setting*, NameHash, std::equal_to<>> settings_;
};

template <typename T>
class SettingsManager::SettingLink final : public SettingsManager::SettingLinkPrototype {
  static_assert(sizeof(T) == 4);

 public:
  explicit SettingLink(T* variable) : variable_(variable) {}
  void SetFromInt(std::int32_t value) override;
  void SetFromFloat(float value) override;

 private:
  T* variable_;
};

struct Setting {
  SettingType type;
  std::string section;
  std::string key;
  union {
    std::int32_t i;  // when type is Int
    float f;         // when type is Float
  } value;
  std::vector<SettingsManager::SettingLinkPrototype*> links;  // in binding order

  // The value converted: floats truncated toward zero (-2147483648 out of
  // range), ints to the nearest float.
  std::int32_t AsInt() const;
  float AsFloat() const;
  // Store the value in the setting's own type, then Commit.
  void Change(std::int32_t v);
  void Change(float v);
  // Write the value to the saved-settings file, then push it to every link;
  // each again while the setting no longer holds the value just written (a
  // change made meanwhile by another thread), so that the file and the
  // variables end holding the last value set. The write's result is not
  // looked at.
  void Commit();
  // Write the current value to the saved-settings file, or hand it to one
  // link; the value's bits as written.
  std::uint32_t WriteToFile() const;
  std::uint32_t PushTo(SettingsManager::SettingLinkPrototype& link) const;
  // The value word's bits, read whole.
  std::uint32_t Bits() const;
};

// The plug-in's registry.
class KestruneSettings : public SettingsManager {
 public:
  // The one registry, made on the first call and never destroyed.
  static KestruneSettings* Instance();
  // Declares the whole catalogue, in order.
  void DeclareAll();
};

// The four setting natives. The name is the script's string, looked up
// exactly; a null name, like a key that names no setting, reads as 0 and
// changes nothing.
std::int32_t GetSettingInt(const char* name);
float GetSettingFloat(const char* name);
void SetSettingInt(const char* name, std::int32_t value);
void SetSettingFloat(const char* name, float value);

}  // namespace kestrune
