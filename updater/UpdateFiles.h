#pragma once
// File steps shared by the download and the updater: package names, and
// putting a checked file in place through a temporary name.
#include <string>
#include <string_view>

namespace vdz::update {

// "upp" + six digits + ".uuu".
bool isPackageName(std::string_view name);
// The package's update number (characters 4 to 9), 0 when there is none.
long packageNumber(std::string_view name);
// The numeric value of a "Lic" text; empty or not a number counts 0.
long licNumber(std::string_view text);

// Renames the checked file `temp` over `target`. The target keeps its old
// mode; a new one gets `newMode`. FALSE (and `temp` removed) on failure.
[[nodiscard]] bool putInPlace(const std::string &temp, const std::string &target, unsigned newMode);
// Copies `from` to `target` through a temporary name in the target's folder.
[[nodiscard]] bool copyInPlace(const std::string &from, const std::string &target, unsigned newMode);

} // namespace vdz::update
