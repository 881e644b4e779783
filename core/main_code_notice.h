// What the build found in the main program's code of a user-library source,
// kept in the Build from Step 1 to the result message: that code never runs
// in a user library, so the message warns which globals will start empty or
// zero.
#ifndef QUILLON_CORE_MAIN_CODE_NOTICE_H_
#define QUILLON_CORE_MAIN_CODE_NOTICE_H_

#include <string>
#include <vector>

struct MainCodeNotice {
  std::vector<std::string> globals;  // what the code would have set, in source order
  int first_line = 0;                // its first statement's line; 0 for none
  std::string init_name;             // the init procedure to suggest, "<Lib>_Init"

  bool empty() const { return globals.empty() && first_line == 0; }
};

#endif  // QUILLON_CORE_MAIN_CODE_NOTICE_H_
