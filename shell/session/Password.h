#pragma once
// Passwords of the program: the operators' PSW values of the OPER table, the
// administrator's check value kept in the installation settings, and the
// writers that the data-folder creator and the operator windows share.
//
// An operator's PSW (15 characters) is the level letter, a 4-character random
// salt and the first 10 characters of the base64url text of
// PBKDF2-HMAC-SHA256(salt, level letter + password). The level letter is part
// of what is hashed, so a row whose letter was changed by hand no longer
// matches. Nothing can turn a PSW back into a password.
//
// The administrator's value is a longer salted hash of the same function,
// kept with its iteration count in the installation settings file beside
// the program, which is never sent anywhere.
#include "shell/services/FileIni.h"
#include "shell/services/InstallSettings.h"
#include "shell/startup/Startup.h"
#include "tables/TableServer.h"

#include <optional>
#include <string>
#include <string_view>

namespace vdz {

namespace ini {
// Shared rovu.ini: PBKDF2 iterations of the operators' passwords. Every
// workstation must hash with the same count, so it lives beside the tables.
inline constexpr IniKey kPswIter{kSrv, "PswIter"};
// The installation settings (InstallSettings.h).
inline constexpr IniKey kNomeInst{kInstallazione, "NOMEINST"};  // owner name
inline constexpr IniKey kPswAmm{kInstallazione, "PSWAMM"};      // salt "$" hash
inline constexpr IniKey kIterAmm{kInstallazione, "ITERAZIONI"}; // PBKDF2 iterations
} // namespace ini

namespace password {

inline constexpr int kDefaultIterations = 200000;
inline constexpr size_t kPswWidth = 15;
inline constexpr size_t kSaltLength = 4;
inline constexpr size_t kHashLength = 10;

// The PSW of `level` + `password` with the given salt (kSaltLength
// characters); "" when the salt has the wrong length or the hash fails.
std::string operatorPsw(std::string_view level, std::string_view salt, std::string_view password,
                        int iterations);
// The same with a fresh random salt.
std::string newOperatorPsw(std::string_view level, std::string_view password, int iterations);

// The level letter of a stored PSW when `password` matches it, else "".
// The level is read only after the hash has matched; the hashes are
// compared in constant time. A value of another form (an older
// installation's enciphered text) never matches.
std::string checkOperator(std::string_view storedPsw, std::string_view password, int iterations);

// The administrator's check value: iterations "$" salt "$" hash, all in
// base64url but the count.
std::string newAdminValue(std::string_view password, int iterations);
// TRUE when `password`, exactly as typed, matches a check value of
// newAdminValue; a malformed value matches nothing.
bool checkAdmin(std::string_view value, std::string_view password);

// The operators' iteration count from the shared rovu.ini; the default when
// the key is empty or not a positive number.
int operatorIterations();

// Constant-time equality of two texts of the same length; different lengths
// are unequal (the length of a hash is no secret).
bool sameBytes(std::string_view a, std::string_view b);

} // namespace password

// Reads the installation settings of `dirprog`: {owner name, administrator
// check value}. nullopt when the file or its administrator hash is missing.
std::optional<InstallSettings> readInstallSettings(std::string_view dirprog);

// Writes the owner name and a fresh administrator hash of `adminPassword`
// into the installation settings of `dirprog`, a file only its owner may
// read (0600). "" on success, else what failed (in Italian).
std::string writeInstallSettings(std::string_view dirprog, std::string_view owner,
                                 std::string_view adminPassword,
                                 int iterations = password::kDefaultIterations);

// Whether `name` (trimmed here) may be given to a new operator of the open
// OPER table `oper`: not empty, not the reserved administrator name, no
// longer than the field, and neither equal to an existing operator's name
// nor the beginning of one. "" when it may, else the refusal (in Italian).
// The table is walked from its first record and left at its end.
std::string newOperatorNameRefusal(tables::TableServer &oper, std::string_view name);

// Appends an operator row to OPER in the archive folder G().DIRARC:
// OPERATORE the trimmed name, COD the next free number right-aligned in 2,
// RT the level, PSW the hash of the trimmed password with the operators'
// iteration count. Refuses the reserved administrator name, a level other
// than "M" or "C", an empty password, a name longer than the field, and a
// name that equals an existing operator's name or the beginning of one.
// "" on success, else the refusal (in Italian).
std::string addOperator(std::string_view name, std::string_view level, std::string_view password);

// The reserved name that logs in with the installation's password.
inline constexpr std::string_view kAdministrator = "amministratore";

} // namespace vdz
