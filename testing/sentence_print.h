// Lets a test stream a Sentence into an assertion's message, in English as
// the build log has it.
#ifndef QUILLON_TESTING_SENTENCE_PRINT_H_
#define QUILLON_TESTING_SENTENCE_PRINT_H_

#include <ostream>

#include "core/sentence.h"

inline std::ostream& operator<<(std::ostream& out, const Sentence& s) { return out << InEnglish(s); }

#endif  // QUILLON_TESTING_SENTENCE_PRINT_H_
