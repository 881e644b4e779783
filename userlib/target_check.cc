#include "userlib/target_check.h"

#include <fstream>
#include <vector>

#include "core/build_log.h"
#include "core/result_codes.h"
#include "core/build.h"
#include "core/sentence.h"
#include "core/text_ids.h"
#include "core/text_util.h"
#include "userlib/library_analysis.h"
#include "userlib/text_fields.h"

std::optional<AsmTarget> InstallationTargetFile(const std::string& file) {
  std::ifstream in(file);
  std::string line;
  if (!in || !std::getline(in, line)) return std::nullopt;
  for (char& c : line) {
    if (c == '\t' || c == '\r') c = ' ';
  }
  const std::string_view word = Field(TrimBlanks(line), 1);
  if (word == "x86") return AsmTarget::kX86;
  if (word == "x86-64") return AsmTarget::kX86_64;
  return std::nullopt;
}

int32_t Quillon_Userlib_Step2_CheckTarget(Build& build) {
  const AsmTarget assembly = TargetOfTheAssembly(Analysis(build));
  struct Place {
    int mismatch;  // the sentence that names it, "%3" its path
    std::string path;
    std::string file;
  };
  std::vector<Place> places;
  if (!build.settings.tools.purebasic_dir.empty()) {
    places.push_back({kTextTargetMismatchInstallation, build.settings.tools.purebasic_dir,
                      build.settings.tools.purebasic_dir + "compilers/target"});
  }
  // The library maker refuses objects of the other kind than its own
  // installation's; it may belong to another installation than the one set.
  // Empty when the path has no folder: nothing is then looked up relative to
  // the working folder.
  const std::string maker_dir(FolderPart(build.settings.tools.library_maker));
  if (!maker_dir.empty() && (places.empty() || maker_dir + "target" != places[0].file)) {
    places.push_back(
        {kTextTargetMismatchLibraryMaker, build.settings.tools.library_maker, maker_dir + "target"});
  }
  for (const Place& place : places) {
    const std::optional<AsmTarget> installed = InstallationTargetFile(place.file);
    if (!installed || *installed == assembly) continue;
    const Sentence detail(place.mismatch, {TargetName(assembly), std::string(ObjectFormatLine(assembly)),
                                           place.path, TargetName(*installed), place.file});
    build.log.Line(SetErrorDetail(build, detail), kLogTargetLog, 4);
    return kResultTargetMismatch;
  }
  return kResultStepDone;
}
