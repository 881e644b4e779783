#include "userlib/reference_rewrite.h"

#include <gtest/gtest.h>

#include <random>
#include <span>
#include <string>
#include <vector>

#include "userlib/regex_slots.h"
#include "userlib/library_analysis.h"
#include "userlib/step2_data.h"
#include "userlib/text_fields.h"
#include "userlib/token_replace.h"
#include "userlib/writers_test_support.h"

namespace {

using writers_test::AddFunction;
using writers_test::WritersTest;

// Every line with every entry, in list order: the rewriting as it reads
// before any indexing, kept here as the reference.
std::vector<std::string> RewriteLinesTimesEntries(Build& build) {
  std::vector<const DLLFunction*> entries;
  for (const DLLFunction& f : Analysis(build).functions) entries.push_back(&f);
  std::vector<std::string> result;
  for (const ProcLine& line : Analysis(build).proc_lines) {
    std::string text = line.text;
    for (size_t k = 0; k < entries.size(); ++k) {
      const DLLFunction& f = *entries[k];
      if (f.asm_label.empty()) continue;
      if (line.name == f.name) {
        // The renaming pattern itself, which the rewriting spares compiling
        // for a plain label, is the measure.
        if (!RegexIsSet(RenamingSlot(k))) RegexCreate(RenamingSlot(k), RenamingPattern(f.asm_label));
        text = RegexReplace(RenamingSlot(k), text, PublicSymbol(build, f));
      } else if (text.find("_Procedure") != std::string::npos && !EndsWith(text, ":")) {
        text = ReplaceToken(text, f.asm_label, PublicSymbol(build, f));
      }
    }
    result.push_back(text);
  }
  return result;
}

std::vector<std::string> CurrentLines(Build& build) {
  std::vector<std::string> lines;
  for (const ProcLine& line : Analysis(build).proc_lines) lines.push_back(line.text.str());
  return lines;
}

// A library of `count` procedures whose lines refer to each other in every
// form the rewriting distinguishes: labels that are prefixes of others,
// every terminator, the end of the line, own references, label lines of
// other procedures, public symbols that themselves contain a label, an entry
// without label and one whose pattern does not compile.
void GenerateLibrary(Build& build, int count, std::mt19937& random) {
  auto label = [](int k) { return "_Procedure" + std::to_string(k); };
  auto pick = [&](int bound) { return static_cast<int>(random() % static_cast<unsigned>(bound)); };
  const char* forms[] = {"CALL %", "PUSH %", "MOV eax,%", "PUSH dword [%]", "MOV eax,[%+4]", "MOV eax,%;",
                         "LEA eax,[%] ; %", "MOV eax,%,%", "DD %.", "MOV eax,%+8", "JMP %(", "%:",
                         "MOV eax,X%", "CALL %_x", "MOV eax,_S1 ; plain"};
  for (int k = 0; k < count; ++k) {
    std::string name = "Proc" + std::to_string(k);
    // Some names make public symbols that end in another procedure's label.
    if (k % 17 == 3) name = "Fn" + label(pick(count));
    const int8_t is_dll = static_cast<int8_t>(k % 3 != 0);
    std::string asm_label = label(k);
    if (k == count / 2) asm_label.clear();
    if (k == count / 3) asm_label = "_Procedure(" + std::to_string(k);
    AddFunction(build, name, is_dll, asm_label);
    Analysis(build).proc_lines.AddLast(
        ProcLine{Analysis(build).proc_names, name,
                 asm_label.empty() ? "_Procedure" + std::to_string(k) + ":" : asm_label + ":"});
    const int lines = 3 + pick(6);
    for (int i = 0; i < lines; ++i) {
      std::string form = forms[pick(static_cast<int>(std::size(forms)))];
      std::string line;
      for (char c : form) {
        if (c != '%') {
          line.push_back(c);
          continue;
        }
        const int roll = pick(10);
        if (roll == 0) {
          line += asm_label.empty() ? label(k) : asm_label;  // own reference
        } else if (roll == 1) {
          line += label(pick(count / 10 + 1));  // short labels: prefixes of longer ones
        } else {
          line += label(pick(count));
        }
      }
      Analysis(build).proc_lines.AddLast(ProcLine{Analysis(build).proc_names, name, line});
    }
  }
}

class ReferenceRewriteTest : public WritersTest {};

TEST_F(ReferenceRewriteTest, IndexedRewritingGivesTheLinesOfTheFullLoop) {
  std::mt19937 random(20261222);
  GenerateLibrary(build, 400, random);
  CompileRenamingPatterns(build);
  const std::vector<std::string> before = CurrentLines(build);
  const std::vector<std::string> expected = RewriteLinesTimesEntries(build);
  RewriteReferences(build);
  const std::vector<std::string> actual = CurrentLines(build);
  ASSERT_EQ(actual.size(), expected.size());
  size_t changed = 0;
  size_t chained = 0;
  for (size_t i = 0; i < actual.size(); ++i) {
    EXPECT_EQ(actual[i], expected[i]) << "line " << i << ": " << before[i];
    if (actual[i] != before[i]) ++changed;
    if (actual[i].find("FnPB_") != std::string::npos || actual[i].find("_FnMath_Tools_") != std::string::npos) {
      ++chained;
    }
  }
  // The generated library exercises the rewriting, including replacements
  // inside a public symbol that an earlier replacement put in.
  EXPECT_GT(changed, actual.size() / 2);
  EXPECT_GT(chained, 0u);
  FreeRenamingPatterns(build);
}

TEST_F(ReferenceRewriteTest, OwnLinesAreRenamedWhereTheRenamingPatternMatches) {
  // A procedure's own lines, with the label before each kind of blank, a
  // bracket, another character and the end of the line; the pattern itself
  // (label, then a blank or "]") says what each must become.
  AddFunction(build, "Clamp", 1, "_Procedure1");
  const std::vector<std::string> lines = {
      "CALL _Procedure1 ; _Procedure1\t", "MOV eax,[_Procedure1]", "X_Procedure1\v_Procedure1\f_Procedure1\r",
      "JMP _Procedure12 _Procedure1",     "_Procedure1:",          "PUSH _Procedure1+4",
      "_Procedure1_Procedure1 x"};
  for (const std::string& text : lines)
    Analysis(build).proc_lines.AddLast(ProcLine{Analysis(build).proc_names, "Clamp", text});
  ASSERT_TRUE(RegexCreate(RenamingSlot(5), RenamingPattern("_Procedure1")));
  CompileRenamingPatterns(build);
  RewriteReferences(build);
  FreeRenamingPatterns(build);
  size_t k = 0;
  size_t changed = 0;
  for (const ProcLine& line : Analysis(build).proc_lines) {
    const std::string expected =
        RegexReplace(RenamingSlot(5), lines[k], PublicSymbol(build, Analysis(build).functions.front()));
    EXPECT_EQ(line.text.str(), expected) << lines[k];
    if (expected != lines[k]) ++changed;
    ++k;
  }
  RegexFree(RenamingSlot(5));
  EXPECT_EQ(changed, 4u);
}

TEST_F(ReferenceRewriteTest, SymbolContainingALaterLabelIsRewrittenAgain) {
  // Fn_Procedure2's public symbol PB_Fn_Procedure2 ends in Clamp's label,
  // and Clamp comes later in the list, so the second pass rewrites it.
  AddFunction(build, "Fn_Procedure2", 1, "_Procedure1");
  AddFunction(build, "Clamp", 0, "_Procedure2");
  AddFunction(build, "Main", 0, "_Procedure3");
  Analysis(build).proc_lines.AddLast(ProcLine{Analysis(build).proc_names, "Main", "CALL _Procedure1"});
  CompileRenamingPatterns(build);
  RewriteReferences(build);
  FreeRenamingPatterns(build);
  EXPECT_EQ(Analysis(build).proc_lines.front().text, "CALL PB_FnMath_Tools_Clamp");
}

// The labels a procedure's lines define are found under its name, sorted,
// also when its lines lie in several places of the list; a procedure
// without labels and an unknown name have none, and only label lines
// count (not a ":" inside a line, not a lone ":").
TEST_F(ReferenceRewriteTest, DefinedLabelsJoinEveryRunOfAProceduresLines) {
  writers_test::AddLines(build, "Beta", {"l_zeta:", "MOV eax,[x:y]", "l_alpha:"});
  writers_test::AddLines(build, "Alpha", {"_Procedure0:", "RET", ":"});
  writers_test::AddLines(build, "Beta", {"l_mid:", "RET"});
  writers_test::AddLines(build, "Gamma", {"RET"});
  const LabelsByProcedure defined = DefinedLabels(Analysis(build));
  auto labels_of = [&](std::string_view name) {
    const std::span<const std::string_view> labels = LabelsOf(defined, name);
    return std::vector<std::string>(labels.begin(), labels.end());
  };
  EXPECT_EQ(labels_of("Beta"), (std::vector<std::string>{"l_alpha", "l_mid", "l_zeta"}));
  EXPECT_EQ(labels_of("Alpha"), (std::vector<std::string>{"_Procedure0"}));
  EXPECT_TRUE(labels_of("Gamma").empty());
  EXPECT_TRUE(labels_of("Delta").empty());
  EXPECT_TRUE(HasLabel(LabelsOf(defined, "Beta"), "l_mid"));
  EXPECT_FALSE(HasLabel(LabelsOf(defined, "Alpha"), "l_mid"));
}

}  // namespace
