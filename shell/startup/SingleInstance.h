#pragma once
// One copy of the program per user: a lock file named after the mutex
// "Rovu", held with flock for the life of the process. Every copy that goes
// on holds a shared lock, so any later copy learns that another one runs.
#include <string>
#include <string_view>

namespace vdz {

class SingleInstance {
public:
  // Creates the lock file `name` + ".lock" in `folder` (created 0700 when
  // missing) and takes it. alreadyExisted() tells whether another copy held
  // it at that moment.
  SingleInstance(std::string_view name, std::string_view folder);
  ~SingleInstance();
  SingleInstance(const SingleInstance &) = delete;
  SingleInstance &operator=(const SingleInstance &) = delete;

  bool alreadyExisted() const { return existed_; }
  // False when the lock file could not be opened (the folder is unusable);
  // the copy then runs unguarded.
  bool held() const { return fd_ >= 0; }
  const std::string &path() const { return path_; }

private:
  int fd_ = -1;
  bool existed_ = false;
  std::string path_;
};

// The user's runtime folder: $XDG_RUNTIME_DIR, else /tmp/vudadoze-<uid>/;
// ends in "/".
std::string runtimeFolder();

// Takes the "Rovu" lock for the rest of the process; TRUE when another copy
// of the program already held it.
bool ALREADYEXISTS();

} // namespace vdz
