// Who other than the owner may change a folder or a file: the mode's group
// and other write bits, and the entries of its access ACL. With an ACL the
// mode's group bits show the ACL's mask, not the owning group, so a folder
// that lets one named user write looks like a folder its group may write;
// only the entries tell who really may.
#ifndef QUILLON_CORE_OTHER_WRITERS_H_
#define QUILLON_CORE_OTHER_WRITERS_H_

#include <sys/stat.h>
#include <sys/types.h>

#include <string>

#include "core/sentence.h"

// Whether `gid` is a group only the user running the program can be in: the
// user-private group that many systems give each user, named like the user
// and listing nobody else.
bool IsPrivateGroupOfUser(gid_t gid);

// Who besides the owner and the user running the program may write in the
// entry `st` describes, given the bytes of its "system.posix_acl_access"
// attribute (empty when it has none): empty when nobody, else a phrase of
// the language table such as "all users", "the group staff (gid 50)" or
// "the user nobody (uid 65534) through an ACL entry". A group that only the user can be in does not
// count. An ACL that cannot be read counts as letting others write.
Sentence OtherWritersGiven(const struct stat& st, const std::string& acl);

// The same for the entry open at `fd` (read through the descriptor).
Sentence OtherWritersAt(int fd, const struct stat& st);

// The same for the entry at `path`, links followed (as stat follows them).
Sentence OtherWritersOf(const std::string& path, const struct stat& st);

#endif  // QUILLON_CORE_OTHER_WRITERS_H_
