#include "userlib/library_analysis.h"

#include <cstdlib>

#include "userlib/shared_code.h"
#include "userlib/symbol_model.h"

LibraryAnalysis::LibraryAnalysis() = default;

LibraryAnalysis::~LibraryAnalysis() { std::free(assembly_block_); }

void LibraryAnalysis::SetAssembly(char* block, size_t size) {
  ReleaseAssembly();
  assembly_block_ = block;
  assembly_size_ = block == nullptr ? 0 : size;
}

void LibraryAnalysis::ReleaseAssembly() {
  // Lines that still refer to the block keep their text.
  if (assembly_block_ != nullptr) {
    for (ProcLine& line : proc_lines) line.text.Detach();
    for (ProcLabel& label : proc_labels) label.text.Detach();
  }
  std::free(assembly_block_);
  assembly_block_ = nullptr;
  assembly_size_ = 0;
  shared_code.reset();
  symbol_model.reset();
}

LibraryAnalysis& Analysis(Build& build) {
  if (!build.analysis) build.analysis = std::make_shared<LibraryAnalysis>();
  return *build.analysis;
}

const LibraryAnalysis& Analysis(const Build& build) {
  static const LibraryAnalysis kNone;
  return build.analysis ? *build.analysis : kNone;
}

void ResetAnalysis(Build& build) { build.analysis.reset(); }
