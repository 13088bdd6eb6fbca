#include "updater/Signing.h"

#include <openssl/evp.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <vector>

namespace vdz::update {
namespace {

std::optional<std::string> readWhole(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  if (!in)
    return std::nullopt;
  std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad())
    return std::nullopt;
  return data;
}

std::optional<std::vector<unsigned char>> base64(const std::string &text) {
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
  if (t.size() > 1 && t[t.size() - 2] == '=')
    --len;
  out.resize(len);
  return out;
}

} // namespace

bool verifyFile(const std::string &path, const std::string &signaturePath, const std::string &publicKeyBase64) {
  const auto key = base64(publicKeyBase64);
  if (!key || key->size() != 32)
    return false;
  const auto data = readWhole(path);
  const auto sig = readWhole(signaturePath);
  if (!data || !sig || sig->size() != 64)
    return false;
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key->data(), key->size()), &EVP_PKEY_free);
  if (!pkey)
    return false;
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1)
    return false;
  return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char *>(sig->data()), sig->size(),
                          reinterpret_cast<const unsigned char *>(data->data()), data->size()) == 1;
}

std::string sha256File(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  if (!in)
    return {};
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1)
    return {};
  char buf[65536];
  while (in) {
    in.read(buf, sizeof buf);
    if (in.gcount() > 0 && EVP_DigestUpdate(ctx.get(), buf, static_cast<std::size_t>(in.gcount())) != 1)
      return {};
  }
  if (in.bad())
    return {};
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (EVP_DigestFinal_ex(ctx.get(), md, &len) != 1)
    return {};
  static const char *hex = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < len; ++i) {
    out += hex[md[i] >> 4];
    out += hex[md[i] & 15];
  }
  return out;
}

} // namespace vdz::update
