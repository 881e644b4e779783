// The standby mode (-sb): the compiler stays loaded and answers commands
// line by line, which lets a build tool check that it starts.
#ifndef QUILLON_STANDIN_COMPILER_STANDBY_H_
#define QUILLON_STANDIN_COMPILER_STANDBY_H_

#include <iosfwd>
#include <string>

namespace pbc {

// Writes a banner line and "READY", then reads commands: "END" (or the end
// of the input) ends with 0, "VERSION" is answered with the version, and any
// other line with one "ERROR ..." line. Output is flushed after every line.
int RunStandby(std::istream& in, std::ostream& out, const std::string& banner);

}  // namespace pbc

#endif  // QUILLON_STANDIN_COMPILER_STANDBY_H_
