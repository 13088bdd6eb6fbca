#pragma once
// Employee photos: JPEG files under the data folder's "foto", named in
// MACCOP.FOTO relative to it with "\" between folders. A chosen file is
// checked before the form takes it; a stored name is resolved without
// regard to case and to the kind of separator, and never leads outside the
// photo folder.
#include "platform/outside/messages.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace vdz {

inline constexpr std::uintmax_t kMaxPhotoBytes = 65000;

// DIRMAIN's photo folder, ending in "/".
std::string photoFolder();

// ALFOTO's checks on a chosen file, in order: nothing chosen or no such
// file (nothing happens), too large (warning), outside the photo folder
// (error), not ".jpg" (error). The stored name on success, else "" after the
// message, if any.
std::string checkChosenPhoto(outside::Owner owner, const std::string &chosenPath);

// The file a stored FOTO names, "" when it names none inside the photo
// folder.
std::string photoPath(std::string_view stored);

} // namespace vdz
