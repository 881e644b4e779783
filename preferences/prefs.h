// The reader/writer of the tool's INI-style preference files (options,
// language tables, profiles, and the PureBasic IDE's tool list). The reader
// is tolerant: blanks and tabs, CR or LF line ends, an optional UTF-8
// byte-order mark. A changed file is written back in one fixed layout:
// "[group]", "; comment" and "key = value" lines ended by LF, after the
// bytes EF BB BF 0A when the file had a byte-order mark. A file that was
// not changed is never touched.
//
// One file is open at a time, program-wide, and only the window's thread
// uses it. A file still open when the program ends is closed (and written
// back when changed) by exit().
#ifndef QUILLON_PREFERENCES_PREFS_H_
#define QUILLON_PREFERENCES_PREFS_H_

#include <cstdint>
#include <string>
#include <vector>

// Closes any open file, then opens `path` for update or, failing that, for
// reading. Returns false when the file cannot be opened at all; it then
// still counts as open and empty: reads give their defaults, and writes are
// kept until PrefsClose, which stores them only if the file exists by then.
bool PrefsOpen(const std::string& path);

// As PrefsOpen, except that a file that does not exist yet (in a folder
// that does) opens as an empty file (returning true) and is created by
// PrefsClose, through the same complete-or-nothing write, when something was
// written to it. A file that exists but cannot be read is handled exactly as
// by PrefsOpen.
bool PrefsOpenOrNew(const std::string& path);

// Closes any open file, then starts `path` anew: it is created when missing,
// and at PrefsClose its content becomes exactly what was written since
// (nothing: an empty file). An existing file keeps its old content until
// then, so a failed write-back leaves it as it was. A created file never
// gets a byte-order mark. Returns false when the file cannot be created or
// written; then nothing is open and writes do nothing.
bool PrefsCreate(const std::string& path);

// Selects the first group whose name matches (ASCII letters compared
// without case); "" selects the keys before the first group line. Returns
// false when no file is open or the group does not exist; a missing group
// is remembered and created at the end of the file by the first write.
bool PrefsGroup(const std::string& name);

// The value of `key` in the selected group without its surrounding blanks,
// or `default_text` unchanged when there is none. In a file with a
// byte-order mark a value that does not decode to U+0000..U+00FF reads "".
std::string PrefsReadText(const std::string& key, const std::string& default_text);

// The value parsed as strtol does in base 10, saturated to the 32-bit
// range; `default_value` when the key is missing.
int32_t PrefsReadNumber(const std::string& key, int32_t default_value);

// Replaces the key's value in place (its name takes the letter case given
// here) or adds the key after the group's last entry.
void PrefsWriteText(const std::string& key, const std::string& value);
void PrefsWriteNumber(const std::string& key, int32_t value);

// The same for bytes that are already in the file's encoding and must pass
// unchanged: a file-system path, which is bytes, not ISO-8859-15 text. The
// reading gives the stored bytes without decoding.
void PrefsWriteBytes(const std::string& key, const std::string& bytes);
std::string PrefsReadBytes(const std::string& key, const std::string& default_bytes);

// Every group name in file order, duplicates included.
std::vector<std::string> PrefsGroupNames();

// Writes the file back if it was changed, then nothing is open. Writing
// back never damages the file: the new content replaces it only once it is
// completely on disk, and a file the user may not write stays unchanged.
// Returns false when changes could not be stored.
bool PrefsClose();

// Why the last PrefsOpen or PrefsOpenOrNew refused an existing file: it is
// not a regular file (a FIFO, a device, a folder) or is larger than 32 MB.
// Such a file is neither read nor written.
enum class PrefsRefusal { kNone, kNotRegular, kTooLarge };
PrefsRefusal PrefsOpenRefusal();

#endif  // QUILLON_PREFERENCES_PREFS_H_
