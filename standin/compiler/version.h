// Identity of the stand-in compiler as its banner shows it.
#ifndef QUILLON_STANDIN_COMPILER_VERSION_H_
#define QUILLON_STANDIN_COMPILER_VERSION_H_

namespace pbc {

inline constexpr char kCompilerVersion[] = "1.0";
inline constexpr char kCompilerBanner[] = "PureBasic stand-in compiler 1.0 (Linux - x86)";
inline constexpr char kCompilerBanner64[] = "PureBasic stand-in compiler 1.0 (Linux - x64)";
inline constexpr char kSuccessLine[] = "- Feel the ..PuRe.. Power -";

}  // namespace pbc

#endif  // QUILLON_STANDIN_COMPILER_VERSION_H_
