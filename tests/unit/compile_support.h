// Helpers of the compiler's tests: sources compiled in memory against
// declarations written into a scratch import folder, and their functions
// read back with the tests' own reader. Built into the Windows test program
// and the native one alike.
#pragma once

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pex_reader.h"
#include "script_compiler/compiler.h"

namespace pex_compile {

// The declarations of the configuration menu framework's scripts that a
// configuration page calls and overrides, written from the framework's
// documented interface; bodies are empty (only declarations are read).
inline const std::map<std::string, std::string>& FrameworkDeclarations() {
  // Built on the first call and shared by later ones. Each key is a file name with its extension,
  // as Imports::Add expects, and each value is one string joined from adjacent literals. Nothing
  // is put between the literals, so every declaration needs its own \n, and a long parameter list
  // may run on into the next literal, as in SetSliderOptionValue. The two scripts belong together:
  // SKI_ConfigBase extends SKI_QuestBase.
  static const std::map<std::string, std::string> files{
      {"SKI_QuestBase.psc",
       "Scriptname SKI_QuestBase extends Quest Hidden\n"
       "Int Property CurrentVersion Auto Hidden\n"
       "Event OnGameReload()\nEndEvent\n"
       "Int Function GetVersion()\n  Return 1\nEndFunction\n"
       "Event OnVersionUpdate(Int a_version)\nEndEvent\n"},
      {"SKI_ConfigBase.psc",
       "Scriptname SKI_ConfigBase extends SKI_QuestBase\n"
       "String Property ModName Auto\n"
       "String[] Property Pages Auto\n"
       "String Property CurrentPage\n  String Function Get()\n    Return \"\"\n  EndFunction\nEndProperty\n"
       "Int Property OPTION_FLAG_NONE = 0x00 AutoReadOnly\n"
       "Int Property OPTION_FLAG_DISABLED = 0x01 AutoReadOnly\n"
       "Int Property OPTION_FLAG_HIDDEN = 0x02 AutoReadOnly\n"
       "Int Property OPTION_FLAG_WITH_UNMAP = 0x04 AutoReadOnly\n"
       "Int Property LEFT_TO_RIGHT = 1 AutoReadOnly\n"
       "Int Property TOP_TO_BOTTOM = 2 AutoReadOnly\n"
       "Event OnConfigInit()\nEndEvent\n"
       "Event OnConfigRegister()\nEndEvent\n"
       "Event OnConfigOpen()\nEndEvent\n"
       "Event OnConfigClose()\nEndEvent\n"
       "Event OnPageReset(String a_page)\nEndEvent\n"
       "Event OnOptionHighlight(Int a_option)\nEndEvent\n"
       "Event OnOptionSelect(Int a_option)\nEndEvent\n"
       "Event OnOptionDefault(Int a_option)\nEndEvent\n"
       "Event OnOptionSliderOpen(Int a_option)\nEndEvent\n"
       "Event OnOptionSliderAccept(Int a_option, Float a_value)\nEndEvent\n"
       "Event OnOptionMenuOpen(Int a_option)\nEndEvent\n"
       "Event OnOptionMenuAccept(Int a_option, Int a_index)\nEndEvent\n"
       "Event OnOptionColorOpen(Int a_option)\nEndEvent\n"
       "Event OnOptionColorAccept(Int a_option, Int a_color)\nEndEvent\n"
       "Event OnOptionKeyMapChange(Int a_option, Int a_keyCode, String a_conflictControl, String a_conflictName)\n"
       "EndEvent\n"
       "Int Function AddEmptyOption()\nEndFunction\n"
       "Int Function AddHeaderOption(String a_text, Int a_flags = 0)\nEndFunction\n"
       "Int Function AddTextOption(String a_text, String a_value, Int a_flags = 0)\nEndFunction\n"
       "Int Function AddToggleOption(String a_text, Bool a_checked, Int a_flags = 0)\nEndFunction\n"
       "Int Function AddSliderOption(String a_text, Float a_value, String a_formatString = \"{0}\", Int a_flags = 0)\n"
       "EndFunction\n"
       "Int Function AddMenuOption(String a_text, String a_value, Int a_flags = 0)\nEndFunction\n"
       "Int Function AddColorOption(String a_text, Int a_color, Int a_flags = 0)\nEndFunction\n"
       "Int Function AddKeyMapOption(String a_text, Int a_keyCode, Int a_flags = 0)\nEndFunction\n"
       "Function SetCursorPosition(Int a_position)\nEndFunction\n"
       "Function SetCursorFillMode(Int a_fillMode)\nEndFunction\n"
       "Function SetTextOptionValue(Int a_option, String a_value, Bool a_noUpdate = false)\nEndFunction\n"
       "Function SetToggleOptionValue(Int a_option, Bool a_checked, Bool a_noUpdate = false)\nEndFunction\n"
       "Function SetSliderOptionValue(Int a_option, Float a_value, String a_formatString = \"{0}\", "
       "Bool a_noUpdate = false)\nEndFunction\n"
       "Function SetOptionFlags(Int a_option, Int a_flags, Bool a_noUpdate = false)\nEndFunction\n"
       "Function SetSliderDialogStartValue(Float a_value)\nEndFunction\n"
       "Function SetSliderDialogDefaultValue(Float a_value)\nEndFunction\n"
       "Function SetSliderDialogRange(Float a_minValue, Float a_maxValue)\nEndFunction\n"
       "Function SetSliderDialogInterval(Float a_value)\nEndFunction\n"
       "Function SetMenuOptionValue(Int a_option, String a_value, Bool a_noUpdate = false)\nEndFunction\n"
       "Function SetMenuDialogOptions(String[] a_options)\nEndFunction\n"
       "Function SetMenuDialogStartIndex(Int a_value)\nEndFunction\n"
       "Function SetMenuDialogDefaultIndex(Int a_value)\nEndFunction\n"
       "Function SetInfoText(String a_text)\nEndFunction\n"
       "Function SetTitleText(String a_text)\nEndFunction\n"
       "Function ForcePageReset()\nEndFunction\n"
       "Bool Function ShowMessage(String a_message, Bool a_withCancel = true, String a_acceptLabel = \"$Accept\", "
       "String a_cancelLabel = \"$Cancel\")\nEndFunction\n"
       "Function LoadCustomContent(String a_source, Float a_x = 0.0, Float a_y = 0.0)\nEndFunction\n"
       "Function UnloadCustomContent()\nEndFunction\n"},
  };
  return files;
}

// A file's bytes ("" when it cannot be read), and a file written whole,
// its folders made as needed.
std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& bytes);

// The full path of a file of the source tree's package/ folder.
std::string ShippedSource(const std::string& relative);

// A folder of the test's own beside the test program, made empty.
class ScratchFolder {
 public:
  ScratchFolder();  // named after the running test
  const std::string& root() const { return root_; }
  // A path inside it; `relative` separates folders with '/'.
  std::string Path(const std::string& relative) const { return root_ + "/" + relative; }

 private:
  std::string root_;
};

// A scratch folder of declarations (the shipped Kestrune.psc among them)
// and compiles against it.
class Imports {
 public:
  // With no argument, the folder holds only Kestrune.psc. A test of a configuration page passes
  // FrameworkDeclarations() to have those scripts as well.
  explicit Imports(const std::map<std::string, std::string>& files = {});

  void Add(const std::string& name, const std::string& source) const { WriteFile(Folder() + "/" + name, source); }
  std::string Folder() const { return scratch_.Path("imports"); }
  // A file of the folder as the compiler names it in messages.
  std::string PathOf(const std::string& name) const { return script_compiler::JoinPath(Folder(), name); }

  // Compiled as "Sample.psc" unless the source names another script.
  script_compiler::CompileResult Compile(const std::string& source, const std::string& name = "Sample") const {
    // The source is passed from memory and never written to the import folder; "Sample" goes in as
    // "Sample.psc". A compile error comes back in the result without failing the test, so tests
    // that expect an error call this rather than Read.
    return script_compiler::CompileScript(name + ".psc", source, {Folder()});
  }
  // The compiled file read back; a failed compile or read fails the test.
  pex_reader::File Read(const std::string& source, const std::string& name = "Sample") const;

 private:
  ScratchFolder scratch_;
};

// The function of that name in the given state ("" by default).
const pex_reader::Function& FunctionIn(const pex_reader::File& file, const std::string& name,
                                       const std::string& state = "");
// Name, state and kind must all match, and the first such entry is returned: DebugOf(file,
// "OnInit") finds only an entry with state "" and kind 0. As with FunctionIn, the reference points
// into `file`, so keep the File in a variable; one taken from a temporary dangles once the
// statement ends. If nothing matches, the test fails but runs on with an empty entry, so check the
// size of `lines` before indexing it.
const pex_reader::DebugFunction& DebugOf(const pex_reader::File& file, const std::string& name,
                                         const std::string& state = "", std::uint8_t kind = 0);

}  // namespace pex_compile
