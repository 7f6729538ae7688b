#include "settings/config.h"

namespace kestrune {

ConfigValues g_config;

}  // namespace kestrune
