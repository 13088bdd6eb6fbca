/*
 * Checks downloaded update files with OpenSSL: an Ed25519 signature over one checksum line, and a
 * SHA-256 computed piece by piece. checkSignature decodes the installation key, splits the
 * signature file into its first 64 bytes and the rest, verifies that rest, then reads the hex hash
 * and path from it and compares both with the offered file. Sha256 is fed with add any number of
 * times and read once with hex; a failure at any step leaves hex empty.
 */
#include "updater/Signing.h"

#include <openssl/evp.h>

#include <cctype>
#include <optional>
#include <vector>

namespace vdz::update {
namespace {

constexpr std::size_t kSignatureBytes = 64;
constexpr std::size_t kHexLength = 64;

// Blanks are dropped first, so the text must then be a whole number of 4-character groups. For
// example, a 32-byte key is 44 characters ending in one "=": the decoder gives 44/4*3 = 33 bytes,
// trimmed to 32.
std::optional<std::vector<unsigned char>> base64(std::string_view text) {
  std::string t;
  for (char c : text)
    if (c != ' ' && c != '\n' && c != '\r' && c != '\t')
      t += c;
  if (t.empty() || t.size() % 4 != 0)
    return std::nullopt;
  std::vector<unsigned char> out(t.size() / 4 * 3);
  const int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char *>(t.data()),
                                static_cast<int>(t.size()));
  if (n < 0)
    return std::nullopt;
  // The block decoder counts padding as zero bytes.
  std::size_t len = static_cast<std::size_t>(n);
  if (t.back() == '=')
    --len;
  // A second "=" before the last one means two padding bytes to drop.
  if (t.size() > 1 && t[t.size() - 2] == '=')
    --len;
  out.resize(len);
  return out;
}

// Only exactly 32 decoded bytes count as a key; any other length or bad base64 gives nullopt.
std::optional<std::vector<unsigned char>> keyBytes(std::string_view keyBase64) {
  auto key = base64(keyBase64);
  if (!key || key->size() != 32)
    return std::nullopt;
  return key;
}

// Ed25519 signs the message itself, so no digest is named at init. Any failure to build the key or
// context counts as not verified.
bool verified(const std::vector<unsigned char> &key, std::string_view signature, std::string_view message) {
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.data(), key.size()), &EVP_PKEY_free);
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  if (!pkey || !ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1)
    return false;
  return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char *>(signature.data()), signature.size(),
                          reinterpret_cast<const unsigned char *>(message.data()), message.size()) == 1;
}

// Lets hex hashes be compared whatever the case of their letters.
std::string lowerHex(std::string_view s) {
  std::string out(s);
  for (char &c : out)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

} // namespace

struct Sha256::Ctx {
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> md{EVP_MD_CTX_new(), &EVP_MD_CTX_free};
};

Sha256::Sha256() : ctx_(std::make_unique<Ctx>()) {
  // A context that cannot be made or started marks the hash failed, so add does nothing and hex
  // returns empty.
  failed_ = !ctx_->md || EVP_DigestInit_ex(ctx_->md.get(), EVP_sha256(), nullptr) != 1;
}

Sha256::~Sha256() = default;

void Sha256::add(const char *data, std::size_t size) {
  if (!failed_ && size > 0)
    failed_ = EVP_DigestUpdate(ctx_->md.get(), data, size) != 1;
}

std::string Sha256::hex() {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (failed_ || EVP_DigestFinal_ex(ctx_->md.get(), md, &len) != 1)
    return {};
  failed_ = true; // a context is finished once
  static const char *digits = "0123456789abcdef";
  std::string out;
  // Two digits per byte, high half first: the 32 bytes of SHA-256 give 64 characters, the length
  // kHexLength expects.
  for (unsigned int i = 0; i < len; ++i) {
    out += digits[md[i] >> 4];
    out += digits[md[i] & 15];
  }
  return out;
}

bool validKey(std::string_view keyBase64) { return keyBytes(keyBase64).has_value(); }

SignatureCheck checkSignature(std::string_view signature, std::string_view path, std::string_view sha256Hex,
                              std::string_view keyBase64) {
  const auto key = keyBytes(keyBase64);
  if (!key)
    return {Verdict::BadKey, {}};
  // At least one byte must follow the signature; otherwise the default verdict, BadSignature, is
  // returned.
  if (signature.size() <= kSignatureBytes)
    return {};
  // The signed message is the whole rest, final line feed included.
  const std::string_view line = signature.substr(kSignatureBytes);
  if (!verified(*key, signature.substr(0, kSignatureBytes), line))
    return {};
  // "<hex>  <path>\n"; sha256sum writes "*" for the second blank when it
  // reads in binary mode.
  if (line.size() < kHexLength + 3 || line[kHexLength] != ' ' ||
      (line[kHexLength + 1] != ' ' && line[kHexLength + 1] != '*') || line.back() != '\n')
    return {};
  // The path lies between the two separators and the line feed. For example, an 80-byte line (64 +
  // 2 + 13 + 1) gives a 13-character path starting at offset 66.
  SignatureCheck check{Verdict::Valid, std::string(line.substr(kHexLength + 2, line.size() - kHexLength - 3))};
  // The name is checked before the content, so a package signed under another number reports
  // OtherName even when its bytes also differ.
  if (check.signedPath != path)
    check.verdict = Verdict::OtherName;
  else if (lowerHex(line.substr(0, kHexLength)) != lowerHex(sha256Hex))
    check.verdict = Verdict::OtherContent;
  return check;
}

std::string refusalText(const SignatureCheck &check) {
  switch (check.verdict) {
  case Verdict::Valid: return {};
  case Verdict::BadKey: return "chiave per la verifica degli aggiornamenti non valida";
  case Verdict::BadSignature: return "firma non valida";
  case Verdict::OtherName: return "firmato come " + check.signedPath;
  case Verdict::OtherContent: return "contenuto diverso da quello firmato";
  }
  // Reached only for a value outside the listed verdicts.
  return "firma non valida";
}

} // namespace vdz::update
