#pragma once
// The operator login: the checks behind the OK button of the login dialog
// PASSWORD. One attempt only: the dialog closes whatever the outcome and the
// start-up ends the program unless an operator was accepted.
#include "platform/outside/messages.h"
#include "shell/startup/Startup.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vdz::login {

// The "drive" of the data folder: the mount point that holds it (the
// longest one that is a leading part of the path); "/" at worst.
std::string dataDrive(std::string_view dirmain);

// Free bytes of the file system at `path`; nullopt when it cannot be asked
// (missing or unreachable). Tests replace it; nullptr restores statvfs.
void setFreeSpaceProbe(std::function<std::optional<std::uint64_t>(const std::string &path)> probe);

// Checks that the data drive answers with some free space and that the data
// folder exists; otherwise logs and shows the error box (owner `owner`) and
// answers FALSE.
bool checkDataFolder(outside::Owner owner);

// OKPSW: the folder checks, then the typed name and password: the reserved
// administrator name against the installation's check value, any other name
// against the first OPER row whose trimmed name equals it. Sets NOMEOPER to
// the trimmed name (empty when the folder checks failed) and, on acceptance,
// LIVOPER. Answers LOKPSW: TRUE when the operator was accepted. A wrong name
// or password shows nothing.
bool OKPSW(const InstallSettings &settings, std::string_view typedName, std::string_view typedPassword,
           outside::Owner owner);

} // namespace vdz::login
