/*
 * Turns the text of a description into a PluginDescription, one line at a time. A "property" line
 * goes to the script named last, so a script's line must come before its properties; the other
 * keys may come in any order. Each remaining line is split at its first =, and its key picks a
 * small function that checks the value and stores it. Helpers report a fault by throwing
 * DescriptionError, and ReadDescription catches it in one place and puts the path and line in
 * front.
 */
#include "plugin_writer/plugin_description.h"

#include <cerrno>
#include <cstdlib>
#include <functional>
#include <map>

namespace plugin_writer {
namespace {

// Carries the message without a line: the helpers do not know where their value stands, so
// ReadDescription adds the line when it catches this.
struct DescriptionError {
  std::string what;
};

// Also strips '\r', so files with Windows line ends read the same. A blank string returns early,
// since substr would throw when given npos as its start.
std::string Trim(const std::string& s) {
  std::size_t first = s.find_first_not_of(" \t\r");
  if (first == std::string::npos) return "";
  return s.substr(first, s.find_last_not_of(" \t\r") - first + 1);
}

// A name of the game's scripts and editor ids: letters, digits and '_'.
std::string Name(const std::string& value, const char* what) {
  if (value.empty() || value.size() > 255) throw DescriptionError{std::string(what) + " must be 1 to 255 characters"};
  for (char c : value)
    if (!(c == '_' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')))
      throw DescriptionError{std::string(what) + " '" + value + "' may hold only letters, digits and _"};
  return value;
}

// Base 0 lets a number be written as decimal, as hex after 0x or as octal after a leading 0:
// "0x800" gives 2048, "010" gives 8.
std::uint32_t Number(const std::string& value, std::uint32_t most, const char* what) {
  errno = 0;
  char* end = nullptr;
  unsigned long long n = std::strtoull(value.c_str(), &end, 0);
  // strtoull takes a minus sign and wraps the value, so '-' is refused by hand. An empty value
  // needs its own test because *end is '\0' there too; errno catches numbers beyond 64 bits.
  if (value.empty() || value[0] == '-' || *end != '\0' || errno != 0 || n > most)
    throw DescriptionError{std::string(what) + " '" + value + "' is not a number from 0 to " + std::to_string(most)};
  return static_cast<std::uint32_t>(n);
}

// One "text" or a list "text", "text", ...; a text holds no quote and no
// control character, and is at most 255 bytes (what a property shows).
std::vector<std::string> Texts(const std::string& value) {
  std::vector<std::string> texts;
  std::size_t at = 0;
  // At the top of each round, at is where an opening quote must stand. For "a", "b" it is 0; the
  // quote closes at 2, the comma is at 3, and the next round starts at 5.
  for (;;) {
    if (at >= value.size() || value[at] != '"') throw DescriptionError{"expected a text in double quotes"};
    std::size_t close = value.find('"', at + 1);
    if (close == std::string::npos) throw DescriptionError{"a text has no closing double quote"};
    std::string text = value.substr(at + 1, close - at - 1);
    // The char is taken as unsigned: a signed one would make bytes from 0x80 up negative, and
    // accented letters would count as control characters.
    for (unsigned char c : text)
      if (c < 0x20 || c == 0x7F) throw DescriptionError{"a text holds a control character"};
    if (text.size() > 255) throw DescriptionError{"a text is longer than 255 bytes"};
    texts.push_back(text);
    at = value.find_first_not_of(" \t", close + 1);
    if (at == std::string::npos) return texts;
    if (value[at] != ',') throw DescriptionError{"expected , between texts"};
    at = value.find_first_not_of(" \t", at + 1);
    if (at == std::string::npos) throw DescriptionError{"expected a text after ,"};
  }
}

std::string OneText(const std::string& value) {
  std::vector<std::string> texts = Texts(value);
  if (texts.size() != 1) throw DescriptionError{"expected one text"};
  return texts[0];
}

Property ReadProperty(const std::string& value) {
  // The first = divides name from value, so the text itself may hold further = signs.
  std::size_t equals = value.find('=');
  if (equals == std::string::npos) throw DescriptionError{"expected property NAME = \"text\""};
  Property p;
  p.name = Name(Trim(value.substr(0, equals)), "a property name");
  std::string rest = Trim(value.substr(equals + 1));
  if (!rest.empty() && rest[0] == '[') {
    // A lone "[" fails here too, as its last character is not ], so at least two characters are
    // left to cut. An empty list [] is refused by Texts, which wants at least one text.
    if (rest.back() != ']') throw DescriptionError{"a list of texts has no closing ]"};
    p.isList = true;
    p.texts = Texts(Trim(rest.substr(1, rest.size() - 2)));
  } else {
    p.texts = {OneText(rest)};
  }
  return p;
}

}  // namespace

DescriptionResult ReadDescription(const std::string& path, const std::string& text) {
  DescriptionResult result;
  PluginDescription& d = result.plugin;
  // Points into result.plugin, at the script named last; null until a script line is read.
  AttachedScript* lastScript = nullptr;
  std::map<std::string, int> seen;
  int lineNumber = 0;
  try {
    std::size_t at = 0;
    // With <= a last line without '\n' is read as well. A text that ends in '\n' gives one more
    // empty line, which is skipped.
    while (at <= text.size()) {
      std::size_t end = text.find('\n', at);
      if (end == std::string::npos) end = text.size();
      std::string line = text.substr(at, end - at);
      at = end + 1;
      ++lineNumber;
      // Number reads through c_str() and would stop at a NUL, taking "5" and ignoring what
      // follows.
      if (line.find('\0') != std::string::npos) throw DescriptionError{"a NUL byte"};
      line = Trim(line);
      if (line.empty() || line[0] == '#') continue;
      // Tested before the keys, because property lines may come many times and must not enter
      // seen.
      if (line.compare(0, 9, "property ") == 0) {
        if (!lastScript) throw DescriptionError{"a property before any script"};
        lastScript->properties.push_back(ReadProperty(line.substr(9)));
        continue;
      }
      std::size_t equals = line.find('=');
      if (equals == std::string::npos) throw DescriptionError{"expected KEY = VALUE"};
      std::string key = Trim(line.substr(0, equals));
      std::string value = Trim(line.substr(equals + 1));
      if (seen.count(key))
        throw DescriptionError{key + " given twice (first on line " + std::to_string(seen[key]) + ")"};
      seen[key] = lineNumber;
      // Built anew for each line, as the functions hold references to this line's value.
      const std::map<std::string, std::function<void()>> keys = {
          {"author", [&] { d.author = OneText(value); }},
          {"description", [&] { d.description = OneText(value); }},
          {"quest form id", [&] { d.questFormId = Number(value, 0x00FFFFFF, "the quest form id"); }},
          {"quest editor id", [&] { d.questEditorId = Name(value, "the quest editor id"); }},
          {"quest name", [&] { d.questName = OneText(value); }},
          {"quest flags", [&] { d.questFlags = static_cast<std::uint16_t>(Number(value, 0xFFFF, "the quest flags")); }},
          {"quest script",
           [&] {
             d.questScript.name = Name(value, "the quest script");
             lastScript = &d.questScript;
           }},
          {"alias id", [&] { d.aliasId = Number(value, 0xFFFF, "the alias id"); }},
          {"alias name", [&] { d.aliasName = Name(value, "the alias name"); }},
          {"alias forced reference",
           [&] { d.aliasForcedReference = Number(value, 0xFFFFFFFF, "the alias forced reference"); }},
          {"alias script",
           [&] {
             d.aliasScript.name = Name(value, "the alias script");
             lastScript = &d.aliasScript;
           }},
      };
      auto found = keys.find(key);
      if (found == keys.end()) throw DescriptionError{"unknown key '" + key + "'"};
      found->second();
    }
    for (const char* needed : {"author", "quest form id", "quest editor id", "quest script", "alias name",
                               "alias forced reference", "alias script"})
      if (!seen.count(needed)) {
        lineNumber = 0;
        throw DescriptionError{std::string("no ") + needed};
      }
    if (d.questFormId < 0x800) {
      // The loop has moved on to the end of the text; the message must name the line that gave the
      // id.
      lineNumber = seen["quest form id"];
      throw DescriptionError{"the quest form id must be 0x800 or more (lower ids are the game's own)"};
    }
    result.ok = true;
  } catch (const DescriptionError& e) {
    result.error = path + "(" + std::to_string(lineNumber) + "): " + e.what;
  }
  return result;
}

}  // namespace plugin_writer
