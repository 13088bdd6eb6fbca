#pragma once
// What the update tests share: a signing key made in the test, signed files
// and packages laid out on the loopback FTP server, and the installation
// settings that point the program at that server and key.
#include "platform/profile.h"
#include "shell/session/Password.h"
#include "support/files.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace vdz::test {

inline void writeFile(const std::string &path, const std::string &content) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
  if (!out.flush())
    throw std::runtime_error("cannot write " + path);
}

inline bool fileExists(const std::string &path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

inline unsigned fileMode(const std::string &path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

inline std::string sha256Hex(const std::string &data) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (EVP_Digest(data.data(), data.size(), md, &len, EVP_sha256(), nullptr) != 1)
    throw std::runtime_error("sha256");
  static const char *hex = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < len; ++i) {
    out += hex[md[i] >> 4];
    out += hex[md[i] & 15];
  }
  return out;
}

// An Ed25519 key made for one test.
class SigningKey {
public:
  SigningKey() : key_(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"), &EVP_PKEY_free) {
    if (!key_)
      throw std::runtime_error("keygen");
    unsigned char raw[32];
    std::size_t len = sizeof raw;
    if (EVP_PKEY_get_raw_public_key(key_.get(), raw, &len) != 1 || len != 32)
      throw std::runtime_error("public key");
    unsigned char b64[64] = {};
    EVP_EncodeBlock(b64, raw, 32);
    publicBase64 = reinterpret_cast<const char *>(b64);
  }

  std::string sign(const std::string &data) const {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    unsigned char sig[64];
    std::size_t len = sizeof sig;
    if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key_.get()) != 1 ||
        EVP_DigestSign(ctx.get(), sig, &len, reinterpret_cast<const unsigned char *>(data.data()), data.size()) != 1)
      throw std::runtime_error("sign");
    return std::string(reinterpret_cast<const char *>(sig), len);
  }

  // The signature file of `content` as the maker makes it for the file at
  // `signedPath` of the server's package folder: the signature of the line
  // `sha256sum` prints for it, then that line.
  std::string signatureFile(const std::string &content, const std::string &signedPath) const {
    const std::string line = sha256Hex(content) + "  " + signedPath + "\n";
    return sign(line) + line;
  }

  // Writes `content` to `path` and its signature file to `path` + ".sig",
  // signed as `signedPath` (by default the file's own name).
  void writeSigned(const std::string &path, const std::string &content, std::string signedPath = {}) const {
    if (signedPath.empty())
      signedPath = std::filesystem::path(path).filename().string();
    writeFile(path, content);
    writeFile(path + ".sig", signatureFile(content, signedPath));
  }

  std::string publicBase64;

private:
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key_;
};

// One file of a package: its sub-folder as the package line writes it, its
// name and its content.
struct PackageFile {
  std::string sub;
  std::string name;
  std::string content;
};

// The package's text: one line per file, "sub;name;sha256".
inline std::string packageText(const std::vector<PackageFile> &files) {
  std::string text;
  for (const auto &f : files)
    text += f.sub + ";" + f.name + ";" + sha256Hex(f.content) + "\r\n";
  return text;
}

// "upp" + the six digits of `number` + ".uuu".
inline std::string packageName(int number) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "upp%06d.uuu", number);
  return buf;
}

// Lays out package `number` on the server under `root`: the signed package in
// "/up077g" and its files in "/up077g/p" + six digits.
inline void serveSignedPackage(const SigningKey &key, const std::string &root, int number,
                               const std::vector<PackageFile> &files) {
  const std::string name = packageName(number);
  key.writeSigned(root + "up077g/" + name, packageText(files));
  const std::string folder = root + "up077g/" + name.substr(2, 7) + "/";
  std::filesystem::create_directories(folder);
  for (const auto &f : files)
    writeFile(folder + f.name, f.content);
}

// The installation settings of `dirprog` for a test: the update key and
// short waits, so a failing connection or file costs a second, not ten.
inline void writeUpdateSettings(const std::string &dirprog, const std::string &key) {
  const std::string cfg = installSettingsPath(dirprog);
  const std::pair<const char *, std::string> values[] = {
      {"UPDKEY", key},          {"UPDCONNWINDOW", "600"}, {"UPDCONNWAIT", "100"},
      {"UPDFILEWINDOW", "1200"}, {"UPDFILEWAIT", "300"},
  };
  for (const auto &[k, v] : values)
    ASSERT_TRUE(profile::write(cfg, "Installazione", k, v)) << cfg;
}

inline void writeFtpar(const std::string &dirmain, const std::string &ip, const std::string &usr,
                       const std::string &psw) {
  std::string text = "[ftp]\r\nip=" + ip + "\r\n";
  if (!usr.empty())
    text += "usr=" + usr + "\r\n";
  if (!psw.empty())
    text += "psw=" + psw + "\r\n";
  writeFile(dirmain + "ftpar.ini", text);
}

} // namespace vdz::test
