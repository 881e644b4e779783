// Library files of the stand-in installation, in the two layouts that the
// user-library pipeline's catalogue reader takes:
//
// Standard and user library files (purelibraries/, purelibraries/userlibraries/),
// all numbers little-endian:
//   0  "ERUP"  4  u32 size of the file after these 8 bytes
//   8  "3BIL"  12 u32 size of the function part (from 16 to the data block)
//   16 "LIB3"
//   20 library name, 0, one flag byte (1 when the functions are in assembly)
//   system library list: count byte n, n zero-terminated names, and when
//     n > 0 one byte 0 after the last name
//   help directory name, 0
//   PureBasic library list: count byte n, n zero-terminated names
//   function records: name, 0, count byte c (number of parameters), c
//     parameter type codes, return type code, calling convention code, two
//     flag bytes (kFunctionFlag*), then the help text when there is one (it
//     always starts with "(") and its terminating 0
//   data block: "ERUP", u32 size of the rest of the block, "1TAD", u32 size of
//     the payload, then chunks of 4-byte tag + u32 size + bytes. The reader of
//     the catalogue stops at the block ("ERUP" here, "1TAD" 8 bytes on), so the
//     embedded descriptor ("DESC") and archive ("ARCH") of a user library
//     never reach it.
//
// Platform library files (purelibraries/linux/): "PBPL", 0, the file's own
// name, 0, u16 number of names; then per name: the name, 0, two flag bytes 0.
#ifndef QUILLON_STANDIN_LIBRARY_FILE_H_
#define QUILLON_STANDIN_LIBRARY_FILE_H_

#include <cstdint>
#include <string>
#include <vector>

namespace standin {

// Parameter and return type codes of a function record.
enum TypeCode : uint8_t {
  kTypeLong = 1,
  kTypeByte = 2,
  kTypeCharacter = 3,
  kTypeWord = 4,
  kTypeQuad = 5,
  kTypeFloat = 6,
  kTypeDouble = 7,
  kTypeString = 8,
  kTypeLinkedList = 9,
  kTypeArray = 10,
  kTypeInitFunction = 11,
  kTypeEndFunction = 12,
  kTypeAny = 13,           // a parameter passed as it is, without a check
  kTypeNone = 14,          // a command that returns nothing
  kTypeOptional = 0x10,    // or'ed into a parameter type: the parameter may be left out
  kTypeGroupStart = 0x20,  // or'ed into the first type of each bracket group
  kTypeCodeMask = 0x0F,    // the type itself
};

// The calling flags of a function record, one bit each (a type line may
// carry both or neither).
enum CallingCode : uint8_t { kStdCall = 1, kCDecl = 2 };

enum FunctionFlag : uint16_t {
  kFunctionFlagDebuggerCheck = 1 << 0,
  kFunctionFlagMMX = 1 << 1,
  kFunctionFlagSSE = 1 << 2,
  kFunctionFlagSSE2 = 1 << 3,
  kFunctionFlag3DNow = 1 << 4,
  kFunctionFlagThread = 1 << 5,
  kFunctionFlagUnicode = 1 << 6,
  kFunctionFlagVirtual = 1 << 7,   // PB_Name holds the address of the function
  kFunctionFlagAssembly = 1 << 8,  // first parameter in eax, no decoration
};

struct LibraryFunction {
  std::string name;               // non-empty, no zero byte, not starting with "("
  std::vector<uint8_t> params;    // TypeCode per parameter, at most 127
  uint8_t return_type = kTypeLong;
  uint8_t calling = kStdCall;
  uint16_t flags = 0;
  std::string help;               // empty, or starting with "("
};

struct DataChunk {
  std::string tag;                // exactly 4 bytes
  std::string bytes;
};

struct LibraryContent {
  std::string name;                        // the library's own name
  bool assembly = true;
  std::vector<std::string> system_libraries;   // at most 127
  std::string help_name;
  std::vector<std::string> purebasic_libraries;  // at most 127
  std::vector<LibraryFunction> functions;
  std::vector<DataChunk> data;             // after the records, unseen by the catalogue
};

// Tags of the chunks that the library maker embeds in a user library.
inline constexpr char kChunkDescriptor[] = "DESC";
inline constexpr char kChunkArchive[] = "ARCH";
inline constexpr char kChunkObject[] = "OBJE";  // the object of an "OBJ" library

// Returns the bytes of a standard or user library file, or false with `error`
// set when the content cannot be laid out so that the catalogue reader finds
// exactly its function names (a name that would read as the data block, a
// help text not starting with "(", too many entries, a zero byte in a text).
bool BuildLibraryFile(const LibraryContent& content, std::string* bytes, std::string* error);

// Parses a file made by BuildLibraryFile. Returns false with `error` set for
// other bytes.
bool ParseLibraryFile(const std::string& bytes, LibraryContent* content, std::string* error);

// Returns the bytes of a platform library file listing `names`, or false with
// `error` set for an empty name or one holding a zero byte or a line end.
bool BuildPlatformLibraryFile(const std::string& file_name, const std::vector<std::string>& names,
                              std::string* bytes, std::string* error);

// Writes `bytes` to `path` through a temporary file in the same folder and a
// rename, so that `path` is either untouched or complete. The file gets mode
// 0644. Returns false with `error` set on failure (nothing is left behind).
bool WriteFileAtomically(const std::string& path, const std::string& bytes, std::string* error);

// For a program's start: a write past the file-size limit fails with EFBIG
// instead of ending the program (SIGXFSZ ignored), and an interruption
// (SIGINT, SIGTERM, SIGHUP, SIGQUIT) first removes the temporary file that
// WriteFileAtomically has under way, then ends the program as the signal
// would. Signals the caller left ignored stay ignored.
void ProtectTemporaryFiles();

// Reads a whole file. Returns false with `error` set when it cannot be read.
bool ReadWholeFile(const std::string& path, std::string* bytes, std::string* error);

// Parameter types as a help text such as "(Text$, x.f [, Flags])" shows them:
// "Name$" is a string, "name.f" a float, anything else a long; from the first
// "[" on the parameters are optional. Takes the first `count` items (all when
// `count` is negative; missing items count as longs).
std::vector<uint8_t> ParamTypesFromHelp(const std::string& help, int count = -1);

// The number of arguments of each function of a command's chain, in its
// order (the base function first): a bracket group adds one function taking
// the arguments of the one before it plus the group. A parameter with
// kTypeGroupStart, or an optional one after one that is not, starts a group.
std::vector<size_t> ChainArgumentCounts(const std::vector<uint8_t>& params);

// The symbol of the function at `place` (0: the base) of command `name`'s
// chain: "PB_" + name, then "PB_" + name + "2", and so on.
std::string ChainSymbol(const std::string& name, size_t place);

// Type words as a descriptor spells them ("Long", "String", ...), and back.
// Returns 0 / nullptr for an unknown word or code.
uint8_t TypeCodeFromWord(const std::string& word);  // ignores case
const char* TypeWord(uint8_t code);

}  // namespace standin

#endif  // QUILLON_STANDIN_LIBRARY_FILE_H_
