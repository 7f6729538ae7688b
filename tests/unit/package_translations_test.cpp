// The shipped translation files: one per language of the game, each UTF-16
// LE with its byte-order mark and "$KEY", TAB, text, CR LF lines, holding
// exactly the keys the compiled page uses.
#include <set>
#include <string>
#include <vector>

#include <gmock/gmock.h>

#include "package_files.h"
#include "pex_reader.h"
#include "scratch.h"

namespace {

const char* const kLanguages[] = {"ENGLISH", "FRENCH", "GERMAN",  "ITALIAN", "SPANISH",
                                  "POLISH",  "CZECH",  "RUSSIAN", "JAPANESE"};

// Every text of the compiled page that is a translation key.
std::set<std::string> PageKeys() {
  pex_reader::File file = pex_reader::Read(testing_support::ReadFileBytes(KESTRUNE_MENU_PEX_FILE));
  std::set<std::string> keys;
  for (const std::string& s : file.strings)
    if (!s.empty() && s[0] == '$') keys.insert(s);
  return keys;
}

struct Line {
  std::string key, text;
};

// The file's lines, with what is wrong with its form added to `faults`.
std::vector<Line> ReadLines(const std::string& bytes, std::vector<std::string>* faults) {
  std::vector<Line> lines;
  if (bytes.size() < 2 || bytes.compare(0, 2, "\xFF\xFE") != 0) faults->push_back("no UTF-16 LE byte-order mark");
  if (bytes.size() % 2 != 0) faults->push_back("an odd number of bytes");
  std::string text;  // the code units, each below 0x80 taken as a character
  for (std::size_t i = 2; i + 1 < bytes.size(); i += 2) {
    unsigned unit = static_cast<unsigned char>(bytes[i]) | static_cast<unsigned char>(bytes[i + 1]) << 8;
    text += unit < 0x80 ? static_cast<char>(unit) : '?';
  }
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find("\r\n", start);
    if (end == std::string::npos) {
      faults->push_back("a last line without CR LF");
      end = text.size();
    }
    std::string line = text.substr(start, end - start);
    std::size_t tab = line.find('\t');
    if (line.find('\n') != std::string::npos || line.find('\r') != std::string::npos)
      faults->push_back("a lone line break in: " + line);
    if (tab == std::string::npos || line.find('\t', tab + 1) != std::string::npos || line[0] != '$')
      faults->push_back("not $KEY TAB text: " + line);
    else
      lines.push_back({line.substr(0, tab), line.substr(tab + 1)});
    start = end + 2;
  }
  return lines;
}

TEST(PackageTranslations, EveryLanguageHasAFileWithExactlyThePagesKeys) {
  const std::set<std::string> pageKeys = PageKeys();
  ASSERT_GT(pageKeys.size(), 40u);
  EXPECT_THAT(pageKeys, testing::Contains("$KESTRUNE_PAGE_STATUS"));
  for (const char* language : kLanguages) {
    SCOPED_TRACE(language);
    std::string bytes = testing_support::ReadFileBytes(
        package_files::ShippedPath(std::string("Interface/Translations/Kestrune_") + language + ".txt"));
    ASSERT_FALSE(bytes.empty());
    std::vector<std::string> faults;
    std::vector<Line> lines = ReadLines(bytes, &faults);
    EXPECT_THAT(faults, testing::IsEmpty());
    std::set<std::string> keys;
    for (const Line& l : lines) {
      EXPECT_TRUE(keys.insert(l.key).second) << "twice: " << l.key;
      EXPECT_FALSE(l.text.empty()) << l.key;
    }
    EXPECT_EQ(keys, pageKeys);
  }
}

}  // namespace
