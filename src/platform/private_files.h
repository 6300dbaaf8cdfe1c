// Folders and files that only the current user may change. Code the program
// loads into itself (the compiled overlay libraries) lives in such a folder:
// whoever can write there could otherwise make the program run their code.
#pragma once

#include <string>

namespace corvane::platform {

enum class PrivateDirState : unsigned char {
    Ready,    // every folder exists and is private
    Missing,  // a folder does not exist (and was not to be created)
    Refused,  // a folder cannot be created, or is not private
};

struct PrivateDir {
    PrivateDirState state = PrivateDirState::Refused;
    std::string reason;  // why it is missing or refused, naming the folder
};

// Checks the chain of folders from `base` down to `base`/`relative`
// (relative: components joined with '/'), creating the missing ones with
// mode 0700 when `create` is set. Each folder of the chain, `base`
// included, must be a real folder (not a symbolic link) owned by this user
// that neither its group nor others may write. Folders above `base` are not
// looked at.
PrivateDir private_dir(const std::string& base, const std::string& relative, bool create);

// Opens `path` for reading when it is a regular file (not a symbolic link)
// owned by this user that neither its group nor others may write; the
// descriptor (close-on-exec), or -1 with *reason set.
int open_private_file(const std::string& path, std::string* reason);

}  // namespace corvane::platform
