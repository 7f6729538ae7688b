/*
 * Turns a finished session's result into a list of pass-or-fail checks, one verdict, a text report
 * and a CSV with a row per hit. SessionChecks makes the checks, AllAgree joins them with the
 * per-hit results, and PrintReport prints its sections one after another through the helpers above
 * it. PrintReport is handed both the checks and the outcome of the CSV, so a caller has to have
 * these before it prints. The session result is read and not changed; what it is held against
 * comes from the shared cast and from the expected values the result carries.
 */
#include "report.h"

#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "host_paths.h"

namespace demo {
namespace {

// Adjacent string literals are joined at compile time, so both macros must expand to quoted
// literals.
const char kArchive[] = KESTRUNE_SOURCE_DIR "/dist/Kestrune-" KESTRUNE_VERSION_TEXT ".zip";

// The twelve cells of the table, then the hits the plug-in must leave alone.
enum Untouched { kExcluded = kParts * kArmours, kMelee, kNoName, kRows };

// The twelve cells are numbered part first, and PrintHitTable undoes this with / and %. If
// kArmours were 3, part 2 with armour 1 would land in row 7, and 7 / 3 and 7 % 3 give 2 and 1
// back. Change the two together.
int RowOf(const HitRow& hit) {
  if (hit.expectAdjusted) return static_cast<int>(hit.expectPart) * kArmours + static_cast<int>(hit.expectArmour);
  // The order decides where a hit with two reasons goes: a melee blow on an excluded race counts
  // as melee. What is neither melee nor excluded falls to the nameless-node row without a look at
  // the node.
  if (!IsRanged(hit.shooter->weaponType)) return kMelee;
  return hit.excluded ? kExcluded : kNoName;
}

// The initialisers matter, since PrintHitTable declares a plain array of these and starts adding
// at once. The damage is summed in double so that many float values add up with little rounding.
struct TableRow {
  int hits = 0, agree = 0;
  double before = 0, after = 0;
};

// Joins the handles as hexadecimal, so 255 and 16 give "0xFF, 0x10". An empty list gives an empty
// text.
std::string Handles(const std::vector<std::uint64_t>& handles) {
  std::ostringstream text;
  for (std::size_t i = 0; i < handles.size(); ++i) {
    // The longest handle needs 19 characters: "0x", sixteen digits and the closing zero.
    char h[24];
    std::snprintf(h, sizeof h, "0x%llX", static_cast<unsigned long long>(handles[i]));
    text << (i ? ", " : "") << h;
  }
  return text.str();
}

// "hits 3-9", "hit 3" or "no hit" for the hits first to last.
std::string Hits(int first, int last) {
  // An empty range is a normal case: when the probe is the session's last hit, the range after it
  // starts one past the end.
  if (last < first) return "no hit";
  if (last == first) return "hit " + std::to_string(first);
  return "hits " + std::to_string(first) + "-" + std::to_string(last);
}

// Sorts the pieces into two texts in one pass, keeping the outfit's order within each, and joins
// those that are not empty. The result always has words in it, so the report's line is not left
// blank.
std::string Outfit(const Target& target) {
  std::ostringstream worn, carried;
  for (const Piece& piece : target.outfit) {
    std::ostringstream& into = piece.worn ? worn : carried;
    // A write position past zero means this stream already holds a piece, so the comma goes
    // between pieces and not before the first.
    if (into.tellp() > 0) into << ", ";
    // Any weight class other than 0 and 1 is shown as clothing.
    into << piece.name << " (" << (piece.weightClass == 0 ? "light" : piece.weightClass == 1 ? "heavy" : "clothing");
    into << (piece.slots.size() > 1 ? ", slots" : ", slot");
    for (std::size_t i = 0; i < piece.slots.size(); ++i) into << (i ? ", " : " ") << piece.slots[i];
    into << ")";
  }
  std::string text;
  if (worn.tellp() > 0) text += "worn: " + worn.str();
  // One operand has to be a std::string here, because two plain character pointers cannot be
  // added.
  if (carried.tellp() > 0) text += (text.empty() ? "" : "; ") + std::string("carried: ") + carried.str();
  return text.empty() ? "nothing at all" : text;
}

// Text goes out unchanged unless it holds a comma, a quote or a line break, which would otherwise
// split the field or the row. Then it is wrapped in quotes and each inner quote is doubled: a "b"
// becomes "a ""b""".
std::string CsvField(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  return quoted + "\"";
}

// Nine significant digits are enough to read the same float back from the text, at the price of an
// untidy look: 0.1f is written as 0.100000001.
std::string Number(float value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.9g", static_cast<double>(value));
  return text;
}

// Counts the hits that should have raised an event, not those that did. The report and
// SessionChecks hold the scripts' counters against this number.
int ExpectedEvents(const SessionResult& r) {
  return static_cast<int>(std::count_if(r.hits.begin(), r.hits.end(), [](const HitRow& h) { return h.expectEvent; }));
}

int Agreeing(const SessionResult& r) {
  return static_cast<int>(std::count_if(r.hits.begin(), r.hits.end(), [](const HitRow& h) { return h.agrees; }));
}

// The plug-in as the extender loads it, its first log lines, the race lists
// and the natives asked once.
void PrintStartup(std::FILE* out, const SessionResult& r) {
  std::fprintf(out, "== Start-up, as the script extender does it\n");
  std::fprintf(out, "  LoadLibrary %s\n", DisplayPath(r.startup.dllPath).c_str());
  std::fprintf(out, "  query: accepted (\"%s\", version %u); load: done\n", r.startup.pluginName.c_str(),
               r.startup.pluginVersion);
  std::fprintf(out, "  the game set up its script registry: %zu natives of the class Kestrune registered\n",
               r.startup.nativesRegistered);
  std::fprintf(out, "  settings: %s, copied from the mod's package\n", DisplayPath(r.startup.iniPath).c_str());
  std::fprintf(out, "  the log's first lines:\n");
  for (const std::string& line : r.startup.startupLog) std::fprintf(out, "    %s\n", line.c_str());
  std::fprintf(out, "  the race lists, as the plug-in read them (the shipped one holds notes only):\n");
  for (const std::string& line : r.startup.raceListLog) std::fprintf(out, "    %s\n", line.c_str());
  std::fprintf(out,
               "  Kestrune.IsRaceExclude(Falmer) = %d, IsRaceExclude(Guard) = %d, "
               "GetSettingFloat(\"LightArmorHeadDamageMult\") = %.2f\n\n",
               r.startup.isRaceExcludeFalmer, r.startup.isRaceExcludeGuard,
               static_cast<double>(r.startup.lightHeadMult));
}

// Who shoots, who is shot at in what, and at which nodes.
void PrintCast(std::FILE* out) {
  const Cast& cast = TheCast();
  std::fprintf(out, "== The cast\n  shooting: ");
  for (std::size_t i = 0; i < cast.archers.size(); ++i)
    std::fprintf(out, "%s%s (%s)", i ? ", " : "", cast.archers[i].name, cast.archers[i].weapon);
  std::fprintf(out, "\n  in melee, every %dth hit: ", kMeleeEvery);
  for (std::size_t i = 0; i < cast.melee.size(); ++i)
    std::fprintf(out, "%s%s (%s)", i ? ", " : "", cast.melee[i].name, cast.melee[i].weapon);
  std::fprintf(out, "\n  shot at:\n");
  for (const Target& t : cast.targets) {
    // A race the cast does not know gives null here; its target is treated as not excluded and
    // gets its body parts listed.
    const Race* race = FindRace(cast, t.race);
    bool excluded = race && RaceIsListed(cast, *race);
    std::fprintf(out, "    %-7s %-7s", t.name, t.race);
    if (excluded) {
      std::fprintf(out, "race excluded (%s 0x%08X)", race->mod,
                   static_cast<unsigned>(FormIDOf(cast, race->mod, race->localID)));
    } else {
      // Names the armour over each body part. Every item but the last is padded to twelve
      // characters to line the targets up, and a longer one is not cut but pushes the rest to the
      // right. The last has neither comma nor padding.
      for (int p = 0; p < kParts; ++p) {
        std::string item = std::string(PartName(static_cast<Part>(p))) + " " +
                           ArmourName(ArmourOver(t.outfit, static_cast<Part>(p))) + (p + 1 < kParts ? "," : "");
        std::fprintf(out, p + 1 < kParts ? "%-12s" : "%s", item.c_str());
      }
    }
    std::fprintf(out, "\n            %s\n", Outfit(t).c_str());
  }
  std::fprintf(out, "  at %zu skeleton nodes, the odd ones:", cast.nodes.size());
  // The odd nodes are the tail of the list from firstOddNode on. An entry can be null, and that is
  // printed in words, because a null pointer must not reach %s.
  for (std::size_t i = cast.firstOddNode; i < cast.nodes.size(); ++i)
    std::fprintf(out, "%s%s%s%s", i > cast.firstOddNode ? "," : "", cast.nodes[i] ? " \"" : " one without a name",
                 cast.nodes[i] ? cast.nodes[i] : "", cast.nodes[i] ? "\"" : "");
  std::fprintf(out, "\n\n");
}

// The hits in the twelve cells of the table and the untouched ones, with
// the first few that disagree.
void PrintHitTable(std::FILE* out, const SessionResult& r) {
  // With twelve cells the extra rows are 12, 13 and 14 and kRows is 15, so a new kind of row
  // placed before kRows enlarges the array by itself.
  TableRow rows[kRows];
  for (const HitRow& hit : r.hits) {
    // The row comes from the part and armour that were expected, not from those the plug-in
    // logged. A hit it misjudged therefore lowers the agreement of the row it belongs to instead
    // of moving to another.
    TableRow& row = rows[RowOf(hit)];
    ++row.hits;
    row.agree += hit.agrees ? 1 : 0;
    row.before += hit.damageBefore;
    row.after += hit.after;
  }
  std::fprintf(out, "== The hits, by body part and armour\n");
  // probeIndex counts from 0 and the printed numbers from 1. With probeIndex 5 and 20 hits, the
  // probe is hit 6 and the range after it is "hits 7-20".
  std::fprintf(out,
               "  %s with the widget's menu open; a save, a revert, hit %d (the probe), a load; %s with the menu "
               "closed\n",
               Hits(1, r.phase1Hits).c_str(), r.probeIndex + 1,
               Hits(r.probeIndex + 2, static_cast<int>(r.hits.size())).c_str());
  std::fprintf(out, "  %-21s %6s %7s %15s %14s   %s\n", "body part  armour", "hits", "mult", "damage before",
               "damage after", "as expected");
  // The multiplier is passed as text so that rows without one can show a dash or nothing in the
  // same column.
  auto print = [&](const std::string& label, const TableRow& row, const std::string& mult) {
    std::fprintf(out, "  %-21s %6d %7s %15.2f %14.2f   %d of %d\n", label.c_str(), row.hits, mult.c_str(), row.before,
                 row.after, row.agree, row.hits);
  };
  TableRow all;
  for (int i = 0; i < kRows; ++i) {
    all.hits += rows[i].hits;
    all.agree += rows[i].agree;
    all.before += rows[i].before;
    all.after += rows[i].after;
    // Only the rows below kExcluded stand for a part and an armour; dividing a later row number
    // would give a part that does not exist.
    if (i < kExcluded) {
      Part part = static_cast<Part>(i / kArmours);
      Armour armour = static_cast<Armour>(i % kArmours);
      char label[32], mult[16];
      std::snprintf(label, sizeof label, "%-10s %s", PartName(part), ArmourName(armour));
      // This is the multiplier the settings call for, not one measured from the two damage sums
      // beside it.
      std::snprintf(mult, sizeof mult, "x%.2f", static_cast<double>(r.settings.Mult(part, armour)));
      print(label, rows[i], mult);
    }
  }
  print("excluded race", rows[kExcluded], "-");
  print("melee", rows[kMelee], "-");
  print("node without a name", rows[kNoName], "-");
  print("all", all, "");
  int shown = 0;
  for (const HitRow& hit : r.hits) {
    // The counter moves only for a hit that disagrees, because the test before it ends the
    // condition early for the others. The first ten are printed and later ones are passed over,
    // though the table above still counts them.
    if (hit.agrees || shown++ >= 10) continue;
    std::fprintf(out, "  DISAGREES: hit %d, %s at %s, \"%s\": %s\n", hit.index, hit.shooter->name, hit.target->name,
                 hit.node ? hit.node : "", hit.disagreement.c_str());
  }
  std::fprintf(out, "\n");
}

// The events the two quests received.
void PrintScripts(std::FILE* out, const SessionResult& r) {
  std::fprintf(out, "== What the scripts received (OnBodyPartHit)\n");
  std::fprintf(out,
               "  the counting quest (registered twice, held once): %d events, %d due, each the one of its hit: %d\n",
               r.scripts.counterEvents, ExpectedEvents(r), r.scripts.eventsMatchingHits);
  std::fprintf(out, "  the example quest: %d events\n", r.scripts.exampleEvents);
  // The probe is the one hit between the revert and the load, so its event flag gives the last
  // number as 1 or 0. The index is tested first because a negative one must not be used on the
  // vector.
  std::fprintf(out,
               "  of them on the excluded race (its damage kept): %d; after the load: %d; between the revert and "
               "the load: %d\n",
               r.scripts.eventsOnExcluded, r.scripts.eventsAfterLoad,
               r.probeIndex >= 0 && r.hits[r.probeIndex].event ? 1 : 0);
  std::fprintf(out, "  none for melee blows; none for the node without a name\n");
  if (!r.scripts.firstEvent.empty()) std::fprintf(out, "  the first: %s\n", r.scripts.firstEvent.c_str());
  std::fprintf(out, "\n");
}

// The texts queued and where they were drawn.
void PrintTexts(std::FILE* out, const SessionResult& r) {
  std::fprintf(out, "== The floating texts\n");
  std::fprintf(out, "  HEADSHOT queued by head hits: %d with the menu open, %d with it closed\n",
               r.texts.textsQueuedOpen, r.texts.textsQueuedClosed);
  std::fprintf(out, "  through the widget, menu \"Crestline\", method _root.widget.SetDamageText: %d HEADSHOT",
               r.texts.widgetHeadshots);
  // The sample is shown only when at least one text was counted; the line stays open until the
  // newline that begins the next print.
  if (r.texts.widgetHeadshots)
    std::fprintf(out, " (the first at x %.3f, y %.3f, size %.1f, colour 0x%06X)", r.texts.sampleHeadshot.x,
                 r.texts.sampleHeadshot.y, r.texts.sampleHeadshot.size,
                 static_cast<unsigned>(r.texts.sampleHeadshot.color));
  // Text, size and colour here are the constants that were asked for; what was really drawn
  // follows from the result, so the two can be compared by eye.
  std::fprintf(out, "\n  DrawTextOnActor(Guard, \"%s\", %.1f, 0x%06X) through the native: %s", kNativeText,
               static_cast<double>(kNativeTextSize), static_cast<unsigned>(kNativeTextColor),
               r.texts.nativeTextSeen ? "drawn through the widget" : "NOT drawn");
  if (r.texts.nativeTextSeen)
    std::fprintf(out, " at x %.3f, y %.3f, size %.1f, colour 0x%06X", r.texts.nativeText.x, r.texts.nativeText.y,
                 r.texts.nativeText.size, static_cast<unsigned>(r.texts.nativeText.color));
  std::fprintf(out, "\n  with the menu closed, through the game's own text routine: %d HEADSHOT\n",
               r.texts.fallbackHeadshots);
  std::fprintf(out, "  \"(DrawFloatingText)\" lines in the log: %d\n\n", r.texts.drawLogLines);
}

// The save, the revert, the probe hit and the load.
void PrintCoSave(std::FILE* out, const SessionResult& r) {
  const Cast& cast = TheCast();
  std::fprintf(out, "== The co-save round trip\n");
  std::fprintf(out, "  save: record KTRN with %u registrations (%s), written to %s (%zu bytes)\n", r.cosave.savedCount,
               Handles(r.cosave.savedHandles).c_str(), DisplayPath(r.cosave.savePath).c_str(), r.cosave.saveFileBytes);
  // The names are those of the first archer and the first target, not read from the hit itself.
  // The sentence is right only as long as the session fires the probe with these two, and both
  // lists must hold an entry.
  std::fprintf(out, "  revert: a save now holds %u registrations; hit %d (%s at the %s's head) reached %s\n",
               r.cosave.countAfterRevert, r.probeIndex + 1, cast.archers.front().name, cast.targets.front().name,
               r.probeIndex >= 0 && r.hits[r.probeIndex].event ? "a script" : "no script");
  // The vectors are equal only with the same handles in the same order, so 1, 2 loaded as 2, 1 is
  // reported as not as saved.
  std::fprintf(out, "  load from the file: %u registrations (%s)%s; %d events since\n", r.cosave.countAfterLoad,
               Handles(r.cosave.loadedHandles).c_str(),
               r.cosave.loadedHandles == r.cosave.savedHandles ? ", as saved" : ", NOT as saved",
               r.scripts.eventsAfterLoad);
  std::fprintf(out, "  the log:");
  for (const std::string& line : r.cosave.coSaveLog) std::fprintf(out, " \"%s\"", line.c_str());
  std::fprintf(out, "\n\n");
}

// The width of a column of the configuration page.
constexpr std::size_t kPageColumn = 46;

// An option in its column: a header ruled to the column's end, a setting's
// label with its value at the column's right edge.
std::string PageCell(const PageOptionSeen& o) {
  // An empty text lets PrintPage leave out the padding for a right cell with nothing in it.
  if (o.type == "empty") return "";
  // The dashes fill the cell to 46 characters: a text of 10 gets one space and 35 dashes. From 42
  // characters on there are three dashes, and the cell may grow wider. The test also keeps the
  // unsigned subtraction from wrapping round on a long text.
  if (o.type == "header")
    return o.text + " " + std::string(o.text.size() + 4 < kPageColumn ? kPageColumn - 1 - o.text.size() : 3, '-');
  std::string text = o.greyedOut ? "(" + o.text + ")" : o.text;
  // The brackets of a greyed-out option are counted too, so its value still ends at the edge. A
  // label of 20 and a value of 5 get 21 spaces between them; when both fill the column or more,
  // one space still parts them.
  std::size_t used = text.size() + o.shown.size();
  return text + std::string(used < kPageColumn ? kPageColumn - used : 1, ' ') + o.shown;
}

// A page in its two columns, as the menu lays out its slots.
void PrintPage(std::FILE* out, const PageSeen& page) {
  std::fprintf(out, "  %s, page \"%s\" (listed as %s)\n", kMenuName, page.title.c_str(), page.name.c_str());
  std::vector<std::pair<std::string, std::string>> rows;
  for (const PageOptionSeen& o : page.options) {
    // Even slots are the left column and odd ones the right, so slot 7 is the right cell of row 3.
    // Slots must not be negative.
    std::size_t row = static_cast<std::size_t>(o.slot / 2);
    // Rows are added as slots call for them, so the options may come in any order and a row that
    // no option fills is printed as a blank line.
    if (rows.size() <= row) rows.resize(row + 1);
    (o.slot % 2 ? rows[row].second : rows[row].first) = PageCell(o);
  }
  for (const auto& [left, right] : rows) {
    std::string line = left;
    // The right cell starts after 49 characters, the column and a gap of three. The min caps the
    // left width at 46, so an overlong left cell still gets three spaces and the subtraction
    // cannot wrap round.
    if (!right.empty()) line += std::string(kPageColumn + 3 - std::min(left.size(), kPageColumn), ' ') + right;
    // A blank row uses a format without the indent, so it leaves no trailing spaces; printf
    // ignores the argument it does not need.
    std::fprintf(out, line.empty() ? "\n" : "    %s\n", line.c_str());
  }
  for (const std::string& difference : page.differences) std::fprintf(out, "    DIFFERS: %s\n", difference.c_str());
}

std::string Quoted(const std::vector<std::string>& texts) {
  std::string text;
  // An empty result marks the first item, which works even for an empty first text, since its
  // quotes are already in the result.
  for (const std::string& t : texts) text += (text.empty() ? "\"" : ", \"") + t + "\"";
  return text.empty() ? "nothing" : text;
}

// A head hit of the slider's change: its damage before and after, and the
// multiplier the plug-in logged.
void PrintPageHit(std::FILE* out, const char* when, const HitRow& hit) {
  // The multiplier is printed as the text found in the log, without rounding it again. The
  // disagreement is printed in either case, so it has to be empty for a hit that agrees.
  std::fprintf(out, "  %s: %.0f -> %.2f, multiplier %s as logged%s%s\n", when, static_cast<double>(hit.damageBefore),
               static_cast<double>(hit.after), hit.loggedMult.empty() ? "none" : hit.loggedMult.c_str(),
               hit.agrees ? ", as expected" : "; DISAGREES: ", hit.disagreement.c_str());
}

// The menu as the player sees it, and one slider moved and reset.
void PrintConfigPage(std::FILE* out, const SessionResult& r) {
  // Each block below prints only if the session got far enough to fill it. A page that stopped
  // early thus shows what was seen up to then, followed by the failure and the script errors.
  const ConfigPageSeen& page = r.page;
  const SliderChangeSeen& change = page.slider;
  std::fprintf(out, "== The configuration page, as the player sees it\n");
  if (!page.questEditorId.empty()) {
    std::fprintf(out, "  the game reads %s (%zu bytes) as a plugin and starts its quest %s:\n",
                 DisplayPath(page.espPath).c_str(), page.espBytes, page.questEditorId.c_str());
    for (const std::string& script : page.questScripts) std::fprintf(out, "    its script %s\n", script.c_str());
    for (const std::string& alias : page.aliasScripts) std::fprintf(out, "    its alias %s\n", alias.c_str());
  }
  if (!page.menuNames.empty())
    std::fprintf(out,
                 "  the configuration menu lists %s; the pages of \"%s\": %s; it opens on \"%s\"\n"
                 "  (every text comes from Kestrune_ENGLISH.txt; an option in brackets is greyed out)\n\n",
                 Quoted(page.menuNames).c_str(), kMenuName, Quoted(page.pageNames).c_str(), page.firstTitle.c_str());
  for (const PageSeen& p : page.pages) {
    PrintPage(out, p);
    std::fprintf(out, "\n");
  }
  // From the slider's first hit on, once it was made.
  if (change.before.shooter) {
    // A shooter that is set is the sign that the first hit was made; the lines below follow the
    // hit's shooter and target, which would be null otherwise.
    const HitRow& hit = change.before;
    std::fprintf(out, "  \"%s\" under %s (%s), highlighted: \"%s\"\n", change.label.c_str(), change.header.c_str(),
                 change.settingKey.c_str(), change.help.c_str());
    // The text passed here is a temporary that lives until the call returns, long enough because
    // PrintPageHit only prints it.
    PrintPageHit(out,
                 ("the " + std::string(hit.shooter->name) + "'s head hit at the " + hit.target->name + " (\"" +
                  hit.node + "\"), at " + change.shownBefore)
                     .c_str(),
                 hit);
    std::fprintf(out,
                 "  its slider: the dialog opens at %.2f (default %.2f, from %.2f to %.2f by %.2f); %.2f chosen: %s\n",
                 static_cast<double>(change.dialogStart), static_cast<double>(change.dialogDefault),
                 static_cast<double>(change.dialogMin), static_cast<double>(change.dialogMax),
                 static_cast<double>(change.dialogInterval), static_cast<double>(change.chosen),
                 change.accepted ? "accepted" : "NOT accepted");
    std::fprintf(out, "  the option shows %s; Kestrune_SavedSettings.ini: %s\n", change.shownAfter.c_str(),
                 change.savedAfter.empty() ? "(no such line)" : change.savedAfter.c_str());
    PrintPageHit(out, ("the same hit, at " + change.shownAfter).c_str(), change.after);
    std::fprintf(out, "  the reset key (\"default\") on it: %s; the option shows %s; Kestrune_SavedSettings.ini: %s\n",
                 change.reset ? "taken" : "NOT taken", change.shownAfterReset.c_str(),
                 change.savedAfterReset.empty() ? "(no such line)" : change.savedAfterReset.c_str());
    PrintPageHit(out, ("the same hit, at " + change.shownAfterReset).c_str(), change.afterReset);
  }
  // The page is printed only if it was read with the switch on, while the sentence after it
  // appears whenever the first hit was made.
  if (change.before.shooter && !page.greyed.page.options.empty()) {
    std::fprintf(out, "\n  with \"%s\" on:\n", kGreyingSwitch);
    PrintPage(out, page.greyed.page);
  }
  if (change.before.shooter)
    std::fprintf(out, "  \"%s\" on: \"%s\" under %s is %s and its slider %s; \"%s\" off: it is %s\n", kGreyingSwitch,
                 kGreyedLabel, kSliderHeader, page.greyed.greyedOut ? "greyed out" : "NOT greyed out",
                 page.greyed.opened ? "OPENS" : "does not open", kGreyingSwitch,
                 page.greyed.back ? "back" : "NOT back");
  if (!page.failure.empty()) std::fprintf(out, "  the page could NOT be played to its end: %s\n", page.failure.c_str());
  for (const std::string& error : page.errors) {
    std::string text = error;
    // Indents the later lines of an error, so a second line starts with four spaces. The search
    // goes on behind the newline just found, and as the inserted text holds none, the loop ends.
    for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 1))
      text.insert(at + 1, "    ");
    std::fprintf(out, "  ERROR: %s\n", text.c_str());
  }
  std::fprintf(out, "\n");
}

// The key's line in the saved-settings file as a script's change writes it.
std::string SavedSetting(const std::string& key, float value) {
  // SessionChecks compares this with the line in the file character by character, so the six
  // decimals and the missing spaces round the sign matter: key K with 1.5 must read K=1.500000.
  // The buffer holds even the largest float, which needs fewer than 50 characters.
  char text[64];
  std::snprintf(text, sizeof text, "=%.6f", static_cast<double>(value));
  return key + text;
}

// The failed checks, the totals and where the files are.
void PrintResult(std::FILE* out, const Options& options, const SessionResult& r, const std::vector<Check>& checks,
                 bool csvWritten) {
  std::fprintf(out, "== Result\n");
  for (const Check& check : checks)
    if (!check.passed) std::fprintf(out, "  FAILED: %s\n", check.what.c_str());
  int agreeing = Agreeing(r);
  // The verdict comes from AllAgree, which also asks whether the session started, so it can be a
  // disagreement even when both counts are full.
  std::fprintf(
      out, "  %d of %zu hits as expected; %zu of %zu checks passed: %s\n", agreeing, r.hits.size(),
      static_cast<std::size_t>(std::count_if(checks.begin(), checks.end(), [](const Check& c) { return c.passed; })),
      checks.size(), AllAgree(r, checks) ? "the plug-in did what it should" : "DISAGREEMENT");
  std::fprintf(out, "  the log:     %s (%zu lines)\n", DisplayPath(r.logPath).c_str(), r.logLines);
  std::fprintf(out, "  the CSV:     %s%s\n", DisplayPath(options.csv).c_str(),
               csvWritten ? "" : " (could NOT be written)");
  // With an error code, exists returns false instead of throwing, so a path that cannot be
  // examined is also shown as not built.
  std::error_code ec;
  std::fprintf(out, "  the archive: %s%s\n", DisplayPath(kArchive).c_str(),
               std::filesystem::exists(kArchive, ec) ? "" : " (not built)");
}

}  // namespace

// Pairs a sentence with a condition for each thing the session must show. The sentences that name
// a value are composed first from the expected settings, so that a failed check tells what was
// wanted. The order of the list is the order in which PrintResult names failures.
std::vector<Check> SessionChecks(const SessionResult& r) {
  const Cast& cast = TheCast();
  // A race missing from the cast leaves null, and the check then expects the answer 0. The Guard's
  // answer is held against the listing of the Nord race, so the Guard must stay a Nord in the
  // cast.
  const Race* falmer = FindRace(cast, "Falmer");
  const Race* nord = FindRace(cast, "Nord");
  char mult[64];
  std::snprintf(mult, sizeof mult, "GetSettingFloat(\"LightArmorHeadDamageMult\") gives %.2f",
                static_cast<double>(r.settings.Mult(Part::Head, Armour::Light)));
  int expectedEvents = ExpectedEvents(r);
  // Without a probe this is null, and the check on the revert then fails instead of passing for
  // want of a hit.
  const HitRow* probe = r.probeIndex >= 0 ? &r.hits[static_cast<std::size_t>(r.probeIndex)] : nullptr;

  const ConfigPageSeen& page = r.page;
  const SliderChangeSeen& change = page.slider;
  std::vector<std::string> pageNames;
  // The names are worked out from the settings and not from the page that was seen, so a page
  // missing from the menu shows up as a difference.
  for (const ExpectedPage& p : ExpectedConfigPages(r.settings)) pageNames.push_back(p.name);
  float before = r.settings.Mult(kSliderPart, kSliderArmour);
  // snprintf cuts a sentence that is too long for its buffer. That shortens the label only, as no
  // condition looks at these texts.
  char registers[160], moved[256], reset[256];
  std::snprintf(registers, sizeof registers,
                "Kestrune.esp's quest starts with the game and registers the menu \"%s\" with the pages %s", kMenuName,
                Quoted(pageNames).c_str());
  // The check with this label needs the whole chain to hold: the first hit agrees, the dialog
  // opens at the value from the settings, the choice is accepted, shown and saved, and the second
  // hit agrees. One break anywhere fails it.
  std::snprintf(moved, sizeof moved,
                "the slider \"%s\" under %s, moved from %s to %s, is saved and the next head hit is multiplied by "
                "%.2f",
                kSliderLabel, kSliderHeader, MultiplierShown(before).c_str(), MultiplierShown(kSliderValue).c_str(),
                static_cast<double>(kSliderValue));
  std::snprintf(reset, sizeof reset, "the reset key gives back the shipped %s, saved, and the next head hit uses it",
                MultiplierShown(change.shippedValue).c_str());
  // all_of is true for an empty list, so without the first test a menu whose pages were never read
  // would pass.
  bool pagesAsExpected = !page.pages.empty() && std::all_of(page.pages.begin(), page.pages.end(),
                                                            [](const PageSeen& p) { return p.differences.empty(); });

  // Multipliers are compared exactly, without a tolerance. For events after the load, a hit's
  // index counts from 1 and probeIndex from 0: with probeIndex 5, hit 7 counts because 7 - 1 is
  // greater than 5, and the probe, hit 6, does not. The log must hold one line per text drawn, and
  // the lone 1 in that sum is the native's text: 4 through the widget and 3 through the game's
  // routine need 8 lines.
  return {
      {"the seven natives are registered", r.startup.nativesRegistered == 7},
      {"IsRaceExclude answers 1 for the Falmer, 0 for the Guard",
       r.startup.isRaceExcludeFalmer == (falmer && RaceIsListed(cast, *falmer) ? 1 : 0) &&
           r.startup.isRaceExcludeGuard == (nord && RaceIsListed(cast, *nord) ? 1 : 0)},
      {mult, r.startup.lightHeadMult == r.settings.Mult(Part::Head, Armour::Light)},
      {"the counting script received every event due, each the one of its hit",
       r.scripts.counterEvents == expectedEvents && r.scripts.eventsMatchingHits == expectedEvents},
      {"the example script received as many", r.scripts.exampleEvents == r.scripts.counterEvents},
      {"the save holds both registrations", r.cosave.savedCount == 2 && r.cosave.savedHandles.size() == 2},
      {"after the revert no registration is left and the probe hit reaches no script",
       r.cosave.countAfterRevert == 0 && probe && !probe->event},
      {"the load from the file restores the same registrations", r.cosave.saveFileRead &&
                                                                     r.cosave.countAfterLoad == r.cosave.savedCount &&
                                                                     r.cosave.loadedHandles == r.cosave.savedHandles},
      {"events arrive after the load",
       r.scripts.eventsAfterLoad == static_cast<int>(std::count_if(
                                        r.hits.begin(), r.hits.end(),
                                        [&](const HitRow& h) { return h.expectEvent && h.index - 1 > r.probeIndex; }))},
      {"every HEADSHOT queued with the menu open was drawn through the widget",
       r.texts.widgetHeadshots == r.texts.textsQueuedOpen && r.texts.widgetOther == 0 &&
           r.texts.fallbackWhileOpen == 0},
      {"the native's text was drawn through the widget in its colour",
       r.texts.nativeTextQueued && r.texts.nativeTextSeen && r.texts.nativeText.color == kNativeTextColor},
      {"every HEADSHOT queued with the menu closed went to the game's text routine",
       r.texts.fallbackHeadshots == r.texts.textsQueuedClosed && r.texts.fallbackOther == 0 &&
           r.texts.widgetCallsClosed == 0},
      {"the log tells of every text drawn",
       r.texts.drawLogLines == r.texts.widgetHeadshots + 1 + r.texts.fallbackHeadshots},
      {registers, page.menuNames == std::vector<std::string>{kMenuName} && page.pageNames == pageNames},
      {"every page shows every setting with the value of the session's Kestrune.ini", pagesAsExpected},
      {moved, page.played && change.before.agrees && change.dialogOpened && change.dialogStart == before &&
                  change.accepted && change.shownAfter == MultiplierShown(kSliderValue) &&
                  change.savedAfter == SavedSetting(change.settingKey, kSliderValue) && change.after.agrees},
      {reset, page.played && change.reset && change.shownAfterReset == MultiplierShown(change.shippedValue) &&
                  change.savedAfterReset == SavedSetting(change.settingKey, change.shippedValue) &&
                  change.afterReset.agrees},
      {"\"Ignore armour\" greys out the head's light-armour multiplier, which then cannot be opened, and gives it back",
       page.played && page.greyed.switchedOn && page.greyed.greyedOut && !page.greyed.opened &&
           page.greyed.switchedOff && page.greyed.back},
      {"the page's scripts ran without an error", page.played && page.errors.empty()},
  };
}

// A session with no hits and no checks would satisfy the other two conditions, so the started flag
// is what keeps it from counting as agreement.
bool AllAgree(const SessionResult& r, const std::vector<Check>& checks) {
  return r.started && Agreeing(r) == static_cast<int>(r.hits.size()) &&
         std::all_of(checks.begin(), checks.end(), [](const Check& c) { return c.passed; });
}

void PrintReport(std::FILE* out, const Options& options, const SessionResult& r, const std::vector<Check>& checks,
                 bool csvWritten) {
  std::fprintf(out, "Kestrune %s in the stand-in game (runtime 1.9.32.0): %d hits at random nodes, seed %u\n\n",
               KESTRUNE_VERSION_TEXT, options.count, static_cast<unsigned>(options.seed));
  PrintStartup(out, r);
  PrintCast(out);
  PrintHitTable(out, r);
  PrintScripts(out, r);
  PrintTexts(out, r);
  PrintCoSave(out, r);
  PrintConfigPage(out, r);
  PrintResult(out, options, r, checks, csvWritten);
}

// Writes one row per hit and returns false if the file cannot be opened or the data cannot be
// written out.
bool WriteCsv(const std::string& path, const SessionResult& r) {
  std::error_code ec;
  std::filesystem::path p(path);
  // A bare file name has no parent and needs no folder. An error in creating one is not looked at
  // here, because opening the file then fails and reports it.
  if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path(), ec);
  // Binary mode keeps each line end a single newline on Windows too; an earlier file of that name
  // is replaced.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  // The names must stay in step with the order in which the loop below writes its thirteen fields.
  out << "index,attacker,target,weapon,node,body part,armour,multiplier,damage before,damage after,excluded,"
         "event received,text queued\n";
  auto yes = [](bool b) { return b ? "yes" : "no"; };
  for (const HitRow& hit : r.hits) {
    // The logged part and armour are plain numbers, so they are checked against their ranges
    // before they are cast and named; otherwise both columns show a dash. Unlike the report's
    // table, which goes by what was expected, the CSV shows what the plug-in logged, so the two
    // can differ for a hit that disagrees.
    bool known = hit.adjusted && hit.loggedPart >= 0 && hit.loggedPart < kParts && hit.loggedArmour >= 0 &&
                 hit.loggedArmour < kArmours;
    std::string weapon = std::string(hit.shooter->weapon) + " (" + WeaponKind(hit.shooter->weaponType) + ")";
    // Names, weapon, node and logged multiplier go through CsvField because they may hold a comma
    // or a quote. A null node becomes an empty field, and a hit that was not adjusted gets a dash
    // for its multiplier.
    out << hit.index << ',' << CsvField(hit.shooter->name) << ',' << CsvField(hit.target->name) << ','
        << CsvField(weapon) << ',' << CsvField(hit.node ? hit.node : "") << ','
        << (known ? PartName(static_cast<Part>(hit.loggedPart)) : "-") << ','
        << (known ? ArmourName(static_cast<Armour>(hit.loggedArmour)) : "-") << ','
        << (hit.adjusted ? CsvField(hit.loggedMult) : "-") << ',' << Number(hit.damageBefore) << ','
        << Number(hit.after) << ',' << yes(hit.excluded) << ',' << yes(hit.event) << ',' << yes(hit.text) << "\n";
  }
  // Flushing pushes the buffered rows out while the result can still be seen; left to the
  // destructor, a full disk would go unnoticed.
  return static_cast<bool>(out.flush());
}

}  // namespace demo
