#include "core/start_refusal.h"

#include <cerrno>

#include "core/text_ids.h"

bool IsSystemRefusal(int error) {
  return error == EAGAIN || error == EMFILE || error == ENFILE || error == ENOMEM;
}

Sentence SystemRefusalText(const std::string& tool, int error) {
  const int id = error == EAGAIN   ? kTextTooManyProcesses
                 : error == EMFILE ? kTextTooManyOpenFiles
                 : error == ENFILE ? kTextTooManyFilesOnSystem
                                   : kTextNoMemoryForProcess;
  return Sentence(id, {tool});
}
