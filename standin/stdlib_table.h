// The standard libraries of the stand-in installation: which library file
// lists which function, with its help text, and which of them the runtime
// implements (and the stand-in compiler therefore lets a program call).
// The build generates purelibraries/<Library> from this table.
#ifndef QUILLON_STANDIN_STDLIB_TABLE_H_
#define QUILLON_STANDIN_STDLIB_TABLE_H_

namespace standin {

struct StdFunction {
  const char* library;    // library file name in purelibraries/
  const char* name;       // function name as PureBasic spells it
  const char* help;       // help text, e.g. "(String$) - Returns the length"
  int params;             // number of 4-byte parameters (StdCall, callee pops)
  bool in_runtime;        // implemented by libpbruntime.a as PB_<name>
};

// Runtime calling convention: arguments pushed right to left, 4 bytes each,
// the callee pops them (RET 4*n), the result in eax. Strings are addresses of
// zero-terminated bytes.
inline constexpr StdFunction kStdFunctions[] = {
    {"String", "Len", "(String$) - Returns the length of the string in characters", 1, true},
    {"String", "Asc", "(String$) - Returns the code of the first character", 1, true},
    {"String", "CountString", "(String$, StringToCount$) - Counts the occurrences of a string", 2, false},
    {"String", "FindString", "(String$, StringToFind$, StartPosition) - Finds a string in another", 3, false},
    {"String", "LCase", "(String$) - Returns the string in lower case", 1, false},
    {"String", "UCase", "(String$) - Returns the string in upper case", 1, false},
    {"Memory", "PeekB", "(*Memory) - Reads a byte at the given address", 1, true},
    {"Memory", "PeekW", "(*Memory) - Reads a word at the given address", 1, true},
    {"Memory", "PeekL", "(*Memory) - Reads a long at the given address", 1, true},
    {"Memory", "PokeB", "(*Memory, Number) - Writes a byte at the given address", 2, true},
    {"Memory", "PokeW", "(*Memory, Number) - Writes a word at the given address", 2, true},
    {"Memory", "PokeL", "(*Memory, Number) - Writes a long at the given address", 2, true},
    {"Memory", "AllocateMemory", "(Size) - Allocates a zero-filled memory block", 1, false},
    {"Memory", "FreeMemory", "(*Memory) - Frees a memory block", 1, false},
    {"Math", "Abs", "(Number.f) - Returns the absolute value", 1, false},
    {"Math", "Sqr", "(Number.f) - Returns the square root", 1, false},
    {"Math", "Pow", "(Base.f, Exponent.f) - Returns Base raised to Exponent", 2, false},
    {"Math", "Random", "(Maximum) - Returns a random number from 0 to Maximum", 1, false},
    {"Window", "OpenWindow", "(#Window, x, y, Width, Height, Title$ [, Flags]) - Opens a window", 6, false},
    {"Window", "CloseWindow", "(#Window) - Closes a window", 1, false},
    {"Window", "WindowEvent", "() - Returns the next window event, without waiting", 0, false},
    {"Window", "WaitWindowEvent", "() - Waits for the next window event", 0, false},
    {"Gadget", "ButtonGadget", "(#Gadget, x, y, Width, Height, Text$ [, Flags]) - Creates a button", 6, false},
    {"Gadget", "SetGadgetText", "(#Gadget, Text$) - Changes the text of a gadget", 2, false},
    {"Gadget", "GetGadgetText", "(#Gadget) - Returns the text of a gadget", 1, false},
    {"Gadget", "SetGadgetData", "(#Gadget, Value) - Stores a value with a gadget", 2, false},
};

}  // namespace standin

#endif  // QUILLON_STANDIN_STDLIB_TABLE_H_
