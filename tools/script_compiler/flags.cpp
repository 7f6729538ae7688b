/*
 * Reads the flags file into a table, and answers which flag a word names and where flags may
 * stand. The reader is a tokenizer under a loop that takes one declaration after another. Both
 * work on the same position and line, which the loop sets back when a look ahead finds no list of
 * places. A fault ends the reading with a FileError, so a table is returned only when the whole
 * text was accepted.
 */
#include "script_compiler/flags.h"

#include <cctype>

#include "script_compiler/common.h"

namespace script_compiler {

// Gives null for an unknown word. The pointer leads into `flags`, so adding a flag to the table
// can invalidate it.
const UserFlag* FlagTable::Find(const std::string& word) const {
  for (const UserFlag& f : flags)
    if (EqualsNoCase(f.name, word)) return &f;
  return nullptr;
}

// Joins the names with commas and a last "and": 1 | 2 | 4 gives "scripts, properties and
// variables".
std::string FlagTable::Places(unsigned places) {
  std::vector<const char*> names;
  if (places & kOnScript) names.push_back("scripts");
  if (places & kOnProperty) names.push_back("properties");
  if (places & kOnVariable) names.push_back("variables");
  if (places & kOnFunction) names.push_back("functions");
  if (names.empty()) return "nowhere";
  std::string text;
  for (std::size_t i = 0; i < names.size(); ++i)
    text += std::string(i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
  return text;
}

const FlagTable& FlagTable::Default() {
  static const FlagTable table{{{"Hidden", 0, kOnScript | kOnProperty}, {"Conditional", 1, kOnScript | kOnVariable}},
                               ""};
  return table;
}

namespace {

// The words, numbers and braces of a flags file, with their lines.
class FlagsReader {
 public:
  // Both strings are held by reference and must outlive the reader.
  FlagsReader(const std::string& path, const std::string& text) : path_(path), s_(text) {}

  FlagTable Run() {
    FlagTable table;
    table.source = path_;
    for (std::string word = Next(); !word.empty(); word = Next()) {
      if (!EqualsNoCase(word, "Flag")) Fail("expected Flag, found '" + Shown(word) + "'");
      UserFlag flag;
      flag.name = Next();
      if (!IsName(flag.name)) Fail("expected the flag's name after Flag, found " + Found(flag.name));
      if (table.Find(flag.name) != nullptr) Fail("the flag " + flag.name + " is declared twice");
      const std::string bit = Next();
      // The length and digit tests come before stoi, so it sees one or two digits and cannot
      // throw. "07" is taken as 7, while "32" and "031" are refused.
      if (bit.empty() || bit.size() > 2 || bit.find_first_not_of("0123456789") != std::string::npos ||
          std::stoi(bit) > 31)
        Fail("expected the bit of " + flag.name + " (0 to 31), found " + Found(bit));
      flag.bit = std::stoi(bit);
      for (const UserFlag& other : table.flags)
        if (other.bit == flag.bit) Fail("the flags " + other.name + " and " + flag.name + " share the bit " + bit);
      // The list is optional, so the next word is read on trial. If it is not "{" it belongs to
      // the next declaration, and position and line both go back: the word is read again and
      // messages keep the right line.
      const std::size_t mark = i_;
      const int markLine = line_;
      if (Next() == "{") {
        // An empty "{ }" leaves places at 0, so the flag is allowed nowhere, unlike a flag with no
        // list at all. Naming a place twice changes nothing.
        for (std::string place = Next(); place != "}"; place = Next()) {
          if (place.empty()) Fail("the { after the flag " + flag.name + " is not closed with }");
          const unsigned p = EqualsNoCase(place, "Script")     ? kOnScript
                             : EqualsNoCase(place, "Property") ? kOnProperty
                             : EqualsNoCase(place, "Variable") ? kOnVariable
                             : EqualsNoCase(place, "Function") ? kOnFunction
                                                               : 0u;
          if (p == 0) Fail("expected Script, Property, Variable or Function, found " + Found(place));
          flag.places |= p;
        }
      } else {
        i_ = mark;
        line_ = markLine;
        flag.places = kOnScript | kOnProperty | kOnVariable | kOnFunction;
      }
      table.flags.push_back(flag);
    }
    return table;
  }

 private:
  [[noreturn]] void Fail(const std::string& what) const {
    throw FileError{path_ + "(" + std::to_string(line_) + "): " + what};
  }

  static bool IsName(const std::string& w) {
    if (w.empty() || !(std::isalpha(static_cast<unsigned char>(w[0])) || w[0] == '_')) return false;
    for (char c : w)
      if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_')) return false;
    return true;
  }
  static std::string Shown(const std::string& w) { return w.substr(0, 40); }
  static std::string Found(const std::string& w) { return w.empty() ? "the end of the file" : "'" + Shown(w) + "'"; }

  // The next word, number or brace; "" at the end of the file.
  std::string Next() {
    for (;;) {
      while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\r' || s_[i_] == '\n')) {
        if (s_[i_] == '\n') ++line_;
        ++i_;
      }
      // At the end of the text compare sees an empty piece and matches neither opening, so the
      // loop ends there.
      if (s_.compare(i_, 2, "//") == 0) {
        while (i_ < s_.size() && s_[i_] != '\n') ++i_;
      } else if (s_.compare(i_, 2, "/*") == 0) {
        const std::size_t close = s_.find("*/", i_ + 2);
        if (close == std::string::npos) Fail("a /* comment is not closed with */");
        // Line breaks inside the comment count too, or later messages would name too low a line.
        for (std::size_t j = i_; j < close; ++j) line_ += s_[j] == '\n';
        i_ = close + 2;
      } else {
        break;
      }
    }
    if (i_ >= s_.size()) return "";
    // A brace is a word by itself even without blanks around it: "0{Script}" is read as 0, {,
    // Script and }.
    if (s_[i_] == '{' || s_[i_] == '}') return std::string(1, s_[i_++]);
    const std::size_t start = i_;
    while (i_ < s_.size() && !std::isspace(static_cast<unsigned char>(s_[i_])) && s_[i_] != '{' && s_[i_] != '}' &&
           s_.compare(i_, 2, "//") != 0 && s_.compare(i_, 2, "/*") != 0)
      ++i_;
    return s_.substr(start, i_ - start);
  }

  const std::string& path_;
  const std::string& s_;
  std::size_t i_ = 0;
  int line_ = 1;
};

}  // namespace

FlagTable ReadFlagsFile(const std::string& path, const std::string& text) {
  FlagTable table = FlagsReader(path, text).Run();
  // Reached by a text that is empty or holds only blanks and comments, which the reader accepts.
  if (table.flags.empty()) throw FileError{path + ": declares no flag (expected lines such as Flag Hidden 0)"};
  return table;
}

}  // namespace script_compiler
