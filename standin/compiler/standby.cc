/*
 * Answers commands from a stream one at a time until END or the end of input; both return 0, and
 * an unknown command does not stop the loop.
 */
#include "standin/compiler/standby.h"

#include <istream>
#include <ostream>

#include "standin/compiler/lexer.h"
#include "standin/compiler/version.h"

namespace pbc {

int RunStandby(std::istream& in, std::ostream& out, const std::string& banner) {
  out << banner << "\n" << "READY" << std::endl;
  std::string line;
  while (std::getline(in, line)) {
    // getline removes only the LF, so CR LF input still carries its CR.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::string command = Trim(line);
    if (command == "END") return 0;
    if (command == "VERSION") out << "VERSION " << kCompilerVersion << std::endl;
    else if (command.empty()) out << "ERROR Empty command" << std::endl;
    else out << "ERROR Unknown command: " << command << std::endl;
  }
  return 0;
}

}  // namespace pbc
