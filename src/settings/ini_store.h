// The layered INI store: a setting's value is looked up in the saved-settings
// file, then in the add-on files, then in the base file, with the caller's
// default under all three. Only the saved-settings file is ever written.
#pragma once

#include <cstdint>
#include <string>

#include "host/file_search.h"

namespace kestrune {

// "Data\SKSE\Plugins\", relative to the game's folder.
const char* GetPluginsFolder();

// The add-on layer's reader for one key: after a search it holds the value
// of the last file, in search order, with a non-empty value for the key.
class CIniRead final : public FileFunc {
 public:
  CIniRead(const char* section, const char* key);
  void OnFile(const char* path) override;
  const std::string& value() const { return value_; }

 private:
  std::string value_;
  std::string key_;
  std::string section_;
};

// The value from the saved-settings file in `folder`, else from the add-on
// files there; empty when neither has a non-empty value.
std::string ReadLayeredValue(const char* folder, const char* section, const char* key);

// The layered value: texts read with automatic base (strtol base 0) or as a
// decimal number; a layer's non-empty text wins even when it is no number.
std::int32_t ReadIntSetting(const char* section, const char* key, std::int32_t defaultValue);
float ReadFloatSetting(const char* section, const char* key, float defaultValue);

// Write the value ("%d" or "%f") to the saved-settings file; non-zero when
// the file was written. Each write makes the whole new file beside the old
// one and replaces it in one step, one write at a time. A write that fails
// is logged once (until one succeeds again), and its change goes into the
// file with the next write.
int WriteIntSetting(const char* section, const char* key, std::int32_t value);
int WriteFloatSetting(const char* section, const char* key, float value);

}  // namespace kestrune
