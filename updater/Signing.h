#pragma once
// Checks on what is downloaded before anything is installed or run.
//
// The maker signs one line per file, the line `sha256sum PATH` prints in the
// server's package folder "/up077g": the file's SHA-256 in hex, two blanks
// and its path there ("upp000124.uuu", "p000124/vodrik"), then a line feed.
// The signature file ("upp000124.uuu.sig", "vodrik.sig") holds the 64-byte
// Ed25519 signature followed by that line. The path carries the update
// number, so a genuine file offered under another number is refused; the
// hash lets a file of any size be checked while it streams by.
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace vdz::update {

// The SHA-256 of bytes handed over piece by piece, in constant memory.
class Sha256 {
public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256 &) = delete;
  Sha256 &operator=(const Sha256 &) = delete;
  void add(const char *data, std::size_t size);
  // Lower-case hex of everything added; empty when the digest failed.
  std::string hex();

private:
  struct Ctx;
  std::unique_ptr<Ctx> ctx_;
  bool failed_ = false;
};

// TRUE when `keyBase64` is the base64 of 32 bytes (an Ed25519 public key).
bool validKey(std::string_view keyBase64);

enum class Verdict {
  Valid,
  BadKey,       // the installation's key is not a key
  BadSignature, // not the maker's signature, or not a signature file
  OtherName,    // the maker signed this file under another path (number)
  OtherContent, // the maker signed other bytes under this path
};

struct SignatureCheck {
  Verdict verdict = Verdict::BadSignature;
  std::string signedPath; // the path the maker signed, once the signature holds
};

// Checks the signature file's content `signature` for the file offered as
// `path` whose bytes hash to `sha256Hex`.
SignatureCheck checkSignature(std::string_view signature, std::string_view path, std::string_view sha256Hex,
                              std::string_view keyBase64);

// The reason of a failed check, in Italian, for error notes and logs.
std::string refusalText(const SignatureCheck &check);

// The longest signature file there is reason to read.
inline constexpr std::size_t kMaxSignatureFile = 4096;

} // namespace vdz::update
