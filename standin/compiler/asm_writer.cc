#include "standin/compiler/asm_writer.h"

#include <cstdint>

namespace pbc {
namespace {

void Line(std::string* out, const std::string& text) {
  *out += text;
  *out += '\n';
}

// Decodes UTF-8; a byte that does not start a valid sequence stands for
// itself (Latin-1), so any source text gets some code units.
std::vector<uint32_t> CodePoints(const std::string& bytes) {
  std::vector<uint32_t> out;
  size_t i = 0;
  while (i < bytes.size()) {
    unsigned char c = static_cast<unsigned char>(bytes[i]);
    // The number of continuation bytes the lead byte asks for. 0xC0 and 0xC1 get none, since they
    // could only start an overlong form.
    int extra = c >= 0xF0 && c < 0xF5 ? 3 : c >= 0xE0 ? 2 : c >= 0xC2 && c < 0xE0 ? 1 : 0;
    // Needed because bytes from 0xF5 up fall into the 0xE0 branch above and would ask for two.
    if (c >= 0xF5) extra = 0;
    uint32_t cp = extra == 3 ? c & 0x07 : extra == 2 ? c & 0x0F : extra == 1 ? c & 0x1F : c;
    bool ok = extra > 0;
    if (ok) {
      for (int k = 1; k <= extra; ++k) {
        if (i + static_cast<size_t>(k) >= bytes.size()) {
          ok = false;
          break;
        }
        unsigned char d = static_cast<unsigned char>(bytes[i + static_cast<size_t>(k)]);
        if ((d & 0xC0) != 0x80) {
          ok = false;
          break;
        }
        // Each continuation byte adds six bits: C3 A9 gives 3, then 3 * 64 + 0x29 = 0xE9.
        cp = (cp << 6) | (d & 0x3F);
      }
    }
    // Well-formed bytes can still encode a forbidden value: one above 0x10FFFF, a surrogate, or a
    // value that fits a shorter sequence.
    if (ok && (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF) || (extra == 2 && cp < 0x800) ||
               (extra == 3 && cp < 0x10000)))
      ok = false;
    // Only the one byte is consumed, so the bytes after it are tried again as the start of a
    // sequence.
    if (!ok) {
      out.push_back(c);
      ++i;
      continue;
    }
    out.push_back(cp);
    i += static_cast<size_t>(extra) + 1;
  }
  return out;
}

}  // namespace

// An unknown name returns false and leaves *layout unchanged.
bool ParseLayout(const std::string& name, Layout* layout) {
  if (name == "older") *layout = Layout::kOlder;
  else if (name == "later") *layout = Layout::kLater;
  else if (name == "later-joined") *layout = Layout::kLaterJoined;
  else return false;
  return true;
}

// With the label L, the single quote and the bytes A, newline, B the result is L: db 'A',10,'B',0.
// An empty text gives just the closing 0.
std::string StringDataLine(const std::string& label, const std::string& bytes, bool utf16, char quote) {
  std::vector<uint32_t> units;
  if (utf16) {
    for (uint32_t cp : CodePoints(bytes)) {
      // Code points above 0xFFFF become a surrogate pair: 0x1F600 less 0x10000 is 0xF600, which
      // gives 0xD83D and 0xDE00.
      if (cp >= 0x10000) {
        cp -= 0x10000;
        units.push_back(0xD800 + (cp >> 10));
        units.push_back(0xDC00 + (cp & 0x3FF));
      } else {
        units.push_back(cp);
      }
    }
  } else {
    // The cast keeps bytes from 0x80 up positive; a signed char would turn into a huge unit.
    for (char c : bytes) units.push_back(static_cast<unsigned char>(c));
  }
  std::string items;
  std::string quoted;
  auto flush = [&]() {
    // Two numbers in a row, or a text that ends in one, must not produce an empty quoted run.
    if (quoted.empty()) return;
    items += quote + quoted + quote + ",";
    quoted.clear();
  };
  for (uint32_t u : units) {
    // The quote character itself is written as a number, so it cannot end its own run.
    bool printable = u >= 0x20 && u < 0x7F && u != static_cast<unsigned char>(quote);
    if (!printable) {
      flush();
      items += std::to_string(u) + ",";
      continue;
    }
    // Starts a new run before the S that would complete "SYS": the text comes out as 'SY','S',
    // with the same data but never those three letters in one run.
    if (u == 'S' && quoted.size() >= 2 && quoted.compare(quoted.size() - 2, 2, "SY") == 0) flush();
    quoted += static_cast<char>(u);
  }
  flush();
  return label + ": " + (utf16 ? "du " : "db ") + items + "0";
}

namespace {

// The declaration comment of a procedure in the later layout. A declaration
// without parameters and without a comment of its own ends in a blank there,
// as the later compiler sometimes writes it; the pipeline must take both.
std::string LaterDeclaration(const AsmProcedure& proc) {
  std::string line = "; " + proc.decl_echo;
  if (line.size() >= 2 && line.compare(line.size() - 2, 2, "()") == 0) line += ' ';
  return line;
}

void LaterProcedures(std::string* out, const AsmProgram& p) {
  for (const AsmProcedure& proc : p.procedures) {
    for (const std::string& l : proc.before) Line(out, "; " + l);
    Line(out, LaterDeclaration(proc));
    Line(out, "_Procedure" + std::to_string(proc.number) + ":");
    for (const std::string& l : proc.body) Line(out, l);
    Line(out, "; ");
  }
  for (const std::string& l : p.after_procedures) Line(out, "; " + l);
}

}  // namespace

std::string RenderAssembly(const AsmProgram& p) {
  const bool later = p.layout != Layout::kOlder;
  const bool x64 = p.target == Target::kX86_64;
  std::string out;
  Line(&out, "; ");
  Line(&out, x64 ? "; PureBasic stand-in compiler (Linux - x64) - commented assembly"
                 : "; PureBasic stand-in compiler (Linux - x86) - commented assembly");
  Line(&out, "; ");
  for (const std::string& note : p.notes) Line(&out, "; " + note);
  if (!p.notes.empty()) Line(&out, "; ");
  Line(&out, "; The header must remain intact for Re-Assembly");
  Line(&out, "; ");
  for (const std::string& lib : p.libraries) Line(&out, "; " + lib);
  Line(&out, "; :System");
  for (const std::string& lib : p.system_libraries) Line(&out, "; " + lib);
  Line(&out, "; :Import");
  for (const std::string& path : p.imports) Line(&out, "; " + path);
  Line(&out, "; ");
  Line(&out, x64 ? "format ELF64" : "format ELF");
  Line(&out, "; ");
  for (const std::string& sym : p.externs) Line(&out, "extrn " + sym);
  Line(&out, "public main");
  Line(&out, "; ");
  Line(&out, "section '.text' executable");
  if (later) {
    Line(&out, "; ");
    Line(&out, "; Main program");
    Line(&out, "; ");
    Line(&out, "PureBasicStart:");
    Line(&out, "; ");
  } else {
    Line(&out, ";");
    Line(&out, "PureBasicStart:");
  }
  Line(&out, "main:");
  for (const std::string& l : p.main) Line(&out, l);
  Line(&out, "JMP _PB_EOP");
  if (!later) {
    for (const AsmProcedure& proc : p.procedures) {
      std::string n = std::to_string(proc.number);
      for (const std::string& l : proc.before) Line(&out, "; " + l);
      Line(&out, "; ");
      Line(&out, "; " + proc.decl_echo);
      Line(&out, "macro MP" + n + "{");
      Line(&out, "_Procedure" + n + ":");
      for (const std::string& l : proc.body) Line(&out, l);
      Line(&out, "}");
      Line(&out, "MP" + n);
    }
    for (const std::string& l : p.after_procedures) Line(&out, "; " + l);
  }
  Line(&out, "; ");
  Line(&out, "_PB_EOP:");
  for (const std::string& l : p.exit) Line(&out, l);
  if (later) Line(&out, "; ");
  // The procedures' own last line is a comment line already.
  if (p.layout == Layout::kLaterJoined) LaterProcedures(&out, p);
  Line(&out, "section '.data' writeable");
  if (later) Line(&out, "; ");
  Line(&out, x64 ? "_PB_ExecutableType: dq 0" : "_PB_ExecutableType: dd 0");
  if (later) Line(&out, "; ");
  for (const std::string& l : p.data) Line(&out, l);
  if (later) Line(&out, "; ");
  Line(&out, "section '.bss' writeable");
  if (later) Line(&out, "; ");
  for (const std::string& l : p.bss) Line(&out, l);
  if (later) {
    Line(&out, "; ");
    if (p.layout == Layout::kLater) {
      Line(&out, "section '.text' executable");
      Line(&out, "; ");
      LaterProcedures(&out, p);
    }
    Line(&out, "section '.data' writeable");
    Line(&out, "_PB_EndOfData:");
  }
  return out;
}

}  // namespace pbc
