// kestrune_espw DESCRIPTION.txt OUTPUT.esp
//
// Writes the plugin file a description names (see Kestrune.esp.txt). On a
// fault it prints "file(line): what" and exits with 1, and no file is
// written under OUTPUT.
#include <cstdio>
#include <string>

#include "plugin_writer/plugin_file.h"
#include "tool_files/tool_files.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: kestrune_espw DESCRIPTION.txt OUTPUT.esp\n");
    return 2;
  }
  const std::string descriptionPath = argv[1], outputPath = argv[2];
  std::string text;
  if (!tool_files::ReadWholeFile(descriptionPath, &text)) {
    std::fprintf(stderr, "%s: cannot be read\n", descriptionPath.c_str());
    return 1;
  }
  plugin_writer::DescriptionResult description = plugin_writer::ReadDescription(descriptionPath, text);
  if (!description.ok) {
    std::fprintf(stderr, "%s\n", description.error.c_str());
    return 1;
  }
  plugin_writer::PluginResult plugin = plugin_writer::WritePlugin(description.plugin);
  if (!plugin.ok) {
    std::fprintf(stderr, "%s: %s\n", descriptionPath.c_str(), plugin.error.c_str());
    return 1;
  }
  if (!tool_files::WriteWholeFile(outputPath, plugin.bytes)) {
    std::fprintf(stderr, "%s: cannot be written\n", outputPath.c_str());
    return 1;
  }
  return 0;
}
