#pragma once
// Checks on what is downloaded before anything is installed or run: the
// Ed25519 signature of a file and the SHA-256 of a file.
#include <string>

namespace vdz::update {

// TRUE when `signaturePath` holds a valid Ed25519 signature of the whole file
// `path` under `publicKeyBase64` (the key's 32 raw bytes in base64). An
// unreadable file, a missing signature or a malformed key is FALSE.
[[nodiscard]] bool verifyFile(const std::string &path, const std::string &signaturePath,
                              const std::string &publicKeyBase64);

// The SHA-256 of the file in lower-case hex, empty when it cannot be read.
std::string sha256File(const std::string &path);

} // namespace vdz::update
