#include "userlib/init_shared_code.h"

#include <array>
#include <string>

#include "core/build_log.h"
#include "core/settings.h"
#include "core/text_buffer.h"
#include "userlib/asm_file_writer.h"
#include "userlib/asm_reader.h"
#include "userlib/step2_data.h"
#include "userlib/symbol_scan.h"
#include "userlib/text_fields.h"

namespace {

void Log(const std::string& text, int32_t level) { LogLine(text, kLogTargetLog, level); }

// The next line of the running scan, trimmed, as a view into the scanned
// block (no copy per line), or the end-of-data text. A line that is that
// text itself ends a scan too, as it does for the text form of the reader.
std::string_view NextTrimmedLine(const char* block = nullptr, int32_t size = 0) {
  std::string_view line;
  if (!ReadASMLineView(block, size, line)) return kEndOfDataText;
  return TrimBlanks(line);
}

// Cuts the lines after the program's main section out of the assembly.
// The main section is recognised by its second line ("public main" or
// "PureBasicStart:"), read ahead into a queue of three places.
class SharedCodeExtractor {
 public:
  std::string Run() {
    if (gAsmBuffer == nullptr || gAsmBufferSize <= 0) return shared_;
    std::string_view line = NextTrimmedLine(gAsmBuffer, gAsmBufferSize);
    while (line != kEndOfDataText) {
      if (!line.empty()) Handle(line);
      line = Next();
    }
    return shared_;
  }

 private:
  void Handle(std::string_view line) {
    const std::string_view w = Field(line, 1);
    if (w == "pb_public") {
      // The line after a pb_public declaration is its data: both go.
      NextTrimmedLine();
    } else if (w == "public") {
      // dropped
    } else if (w == "section") {
      if (state_ == -1) {
        for (std::string_view& place : queue_) place = NextTrimmedLine();
        if (queue_[1] == "public main" || queue_[1] == "PureBasicStart:") state_ = 0;
      } else if (state_ == 0) {
        state_ = 1;
      }
    } else if (state_ == 1 && !StartsWith(w, "PB") && Before(line, ':') != "_PB_ExecutableType") {
      shared_.append(line);
      shared_ += "\n";
    }
  }

  // Only the first place is looked at: an empty place hides the lines
  // queued behind it.
  std::string_view Next() {
    if (queue_[0].empty()) return NextTrimmedLine();
    const std::string_view line = queue_[0];
    queue_[0] = queue_[1];
    queue_[1] = queue_[2];
    queue_[2] = {};
    return line;
  }

  int8_t state_ = -1;  // -1 before the main section, 0 inside it, 1 after it
  // Views into the assembly block, which stays loaded for the whole scan.
  std::array<std::string_view, 3> queue_;
  std::string shared_;
};

// The names the shared file declares public: labels that are not system
// labels, and the "v_" / "t_" variables reserved with rd.
void CollectSharedSymbols(const std::string& shared) {
  LL_Symbols.clear();
  // Thousands of labels: added as a batch, which gives the same list.
  SymbolBatch symbols;
  // The reader needs a block of its own; the copy lives for this scan only.
  std::string block = shared;
  std::string_view line = NextTrimmedLine(block.data(), static_cast<int32_t>(block.size()));
  while (line != kEndOfDataText) {
    const std::string_view w = Field(line, 1);
    if (line.find(':') != std::string::npos) {
      if (line.find("SYS") == std::string::npos && w != "file" && w != "public") symbols.Add(Before(line, ':'));
    } else if ((StartsWith(w, "v_") || StartsWith(w, "t_")) && line.find("rd") != std::string::npos) {
      symbols.Add(w);
    }
    line = NextTrimmedLine();
  }
  symbols.Finish();
  // Empties the reader so that nothing points into the released copy.
  ReadASMLine(block.data(), 0);
}

}  // namespace

int32_t Quillon_Userlib_Step2_InitFunction() {
  const std::string prefix = LibraryPrefix();
  DLLFunction& entry = LL_DLLFunctions.AddElement();
  entry.FuncName = prefix + "_Init";
  entry.FuncRetType = "InitFunction";
  entry.CallingConvention = "StdCall";
  entry.IsDLL = 1;
  entry.InDescFile = 1;

  const std::string symbol = "PB_" + prefix + "_Init";
  TextBuffer buffer(2048);
  buffer.Append("format ELF\n");
  buffer.Append("\n");
  buffer.Append("extrn SYS_InitString\n");
  buffer.Append("\n");
  buffer.Append("public " + symbol + "\n");
  buffer.Append("\n");
  buffer.Append(symbol + ":\n");
  buffer.Append("CALL SYS_InitString\n");
  buffer.Append("RET \n");
  entry.AsmCode = buffer.Text();

  // Not reported when it fails: the assembler step then misses the file.
  WriteAsmFile(gProject.sDirAsm, entry.FuncName, entry.AsmCode, nullptr);
  return 0;
}

int32_t Quillon_Userlib_Step2_SharedCode() {
  Log("Adding function in LL_DLLFunctions()", 4);
  DLLFunction& entry = LL_DLLFunctions.AddElement();
  entry.FuncName = LibraryPrefix() + "_Shared";
  entry.FuncRetType = "SharedCode";
  entry.IsDLL = 0;
  entry.InDescFile = 0;

  Log("Extracting SharedCode from MainFile & Deleting unuseful code", 4);
  const std::string shared = SharedCodeExtractor().Run();

  Log("Search extrn", 4);
  CollectSharedSymbols(shared);

  Log("Begin to write the SharedFunction in file", 4);
  std::string publics;
  for (const std::string& name : LL_Symbols) publics += "public " + name + "\n";
  // Each piece is written followed by one "\n".
  const std::string text = "format ELF\n\n\n" + publics + "\n" + shared;
  if (WriteAsmFile(gProject.sDirProject + "ASM/", entry.FuncName, text, nullptr)) {
    Log("Write Header", 6);
    Log("Write Extrn", 6);
    Log("Write SharedCode", 6);
  }
  Log("Finish to write the SharedFunction in file", 4);
  return 0;
}
