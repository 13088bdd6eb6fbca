/*
 * Password hashing for operators and the administrator, built on OpenSSL's PBKDF2-HMAC-SHA256,
 * RAND_bytes and CRYPTO_memcmp, with a local base64url encoder that turns salts and digests into
 * text. operatorPsw assembles a PSW from a level letter, a salt and a truncated hash, and
 * checkOperator verifies a PSW by rebuilding it from its own stored salt. The administrator value
 * carries its own iteration count. The same code writes the installation settings under mode 0600
 * and appends validated operator rows to OPER. Failures come back as empty strings or Italian
 * messages, not as exceptions.
 */
#include "shell/session/Password.h"

#include "platform/fsutil.h"
#include "platform/profile.h"
#include "platform/xbase.h"
#include "shell/services/Globals.h"
#include "tables/TableServer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <charconv>
#include <functional>
#include <cstdint>
#include <vector>

namespace vdz {
namespace password {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
constexpr size_t kDigest = 32;
constexpr size_t kAdminSaltBytes = 12;

// base64url without padding.
std::string base64url(const unsigned char *data, size_t n) {
  std::string out;
  // (n * 4 + 2) / 3 is the unpadded length: 32 bytes give 43 characters, 12 bytes give 16, 3 bytes
  // give 4.
  out.reserve((n * 4 + 2) / 3);
  for (size_t i = 0; i < n; i += 3) {
    // Each group of up to three bytes is packed into the top 24 bits of v, with missing bytes left
    // as zero.
    uint32_t v = uint32_t(data[i]) << 16;
    if (i + 1 < n)
      v |= uint32_t(data[i + 1]) << 8;
    if (i + 2 < n)
      v |= data[i + 2];
    // A full group gives 4 characters and a tail of 1 or 2 bytes gives 2 or 3, so no padding is
    // needed.
    const size_t chars = n - i >= 3 ? 4 : n - i + 1;
    for (size_t k = 0; k < chars; ++k)
      out += kAlphabet[(v >> (18 - 6 * k)) & 63];
  }
  return out;
}

bool isBase64url(std::string_view s) {
  for (char c : s)
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_'))
      return false;
  return true;
}

std::string randomText(size_t bytes) {
  std::vector<unsigned char> buf(bytes);
  // A failure of the random source gives "", which every caller here treats as failure.
  if (RAND_bytes(buf.data(), int(bytes)) != 1)
    return {};
  return base64url(buf.data(), bytes);
}

// base64url of PBKDF2-HMAC-SHA256; "" when the function fails.
std::string pbkdf2(std::string_view salt, std::string_view text, int iterations) {
  // Zero and negative counts are refused before OpenSSL is called.
  if (iterations <= 0)
    return {};
  unsigned char out[kDigest];
  if (PKCS5_PBKDF2_HMAC(text.data(), int(text.size()), reinterpret_cast<const unsigned char *>(salt.data()),
                        int(salt.size()), iterations, EVP_sha256(), int(kDigest), out) != 1)
    return {};
  // 32 digest bytes give 43 base64url characters.
  return base64url(out, kDigest);
}

bool isLevel(std::string_view level) { return level.size() == 1 && level[0] >= 'A' && level[0] <= 'Z'; }

std::optional<int> positive(std::string_view s) {
  int v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // The whole text must be the digits of a positive int: "12a", "0" and "" all give nullopt.
  if (ec != std::errc() || end != s.data() + s.size() || v <= 0)
    return std::nullopt;
  return v;
}

} // namespace

bool sameBytes(std::string_view a, std::string_view b) {
  // The size test comes first, so only the lengths can be told apart by timing; CRYPTO_memcmp does
  // not stop at the first differing byte.
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::string operatorPsw(std::string_view level, std::string_view salt, std::string_view password,
                        int iterations) {
  if (!isLevel(level) || salt.size() != kSaltLength)
    return {};
  const std::string hash = pbkdf2(salt, std::string(level) + std::string(password), iterations);
  if (hash.empty())
    return {};
  // Only the first kHashLength (10) of the 43 hash characters are kept, so 1 + 4 + 10 makes the 15
  // of kPswWidth.
  return std::string(level) + std::string(salt) + hash.substr(0, kHashLength);
}

std::string newOperatorPsw(std::string_view level, std::string_view password, int iterations) {
  // Three random bytes give exactly the four salt characters.
  const std::string salt = randomText(3);
  return salt.size() == kSaltLength ? operatorPsw(level, salt, password, iterations) : std::string();
}

std::string checkOperator(std::string_view storedPsw, std::string_view password, int iterations) {
  // The stored field may be padded with blanks; they are removed before the width test.
  const std::string stored = RTrim(storedPsw);
  // A value that is not 15 characters of a letter followed by base64url is refused before any
  // hashing is spent on it.
  if (stored.size() != kPswWidth || !isLevel(stored.substr(0, 1)) || !isBase64url(stored.substr(1)))
    return {};
  const std::string level = stored.substr(0, 1);
  // The PSW is rebuilt from the stored level and salt and compared whole, so the level, salt and
  // hash must all agree.
  const std::string expected = operatorPsw(level, stored.substr(1, kSaltLength), password, iterations);
  if (expected.empty() || !sameBytes(expected, stored))
    return {};
  return level;
}

std::string newAdminValue(std::string_view password, int iterations) {
  const std::string salt = randomText(kAdminSaltBytes);
  // The 16-character salt text itself is fed to PBKDF2, not the 12 random bytes behind it.
  const std::string hash = salt.empty() ? std::string() : pbkdf2(salt, password, iterations);
  if (hash.empty())
    return {};
  // For example "200000$", a 16-character salt, "$" and a 43-character hash.
  return std::to_string(iterations) + "$" + salt + "$" + hash;
}

bool checkAdmin(std::string_view value, std::string_view password) {
  const size_t first = value.find('$');
  // With no first '$', second stays npos instead of searching from npos + 1, which would wrap to
  // 0.
  const size_t second = first == std::string_view::npos ? first : value.find('$', first + 1);
  if (second == std::string_view::npos)
    return false;
  const auto iterations = positive(value.substr(0, first));
  const std::string_view salt = value.substr(first + 1, second - first - 1);
  const std::string_view hash = value.substr(second + 1);
  if (!iterations || salt.empty() || hash.empty())
    return false;
  // The password is hashed exactly as typed. A failing pbkdf2 gives "", which cannot equal the
  // non-empty stored hash.
  return sameBytes(pbkdf2(salt, password, *iterations), hash);
}

int operatorIterations() {
  const std::string v = RWVALINI(false, true, {IniEntry(ini::kPswIter)}).front();
  return positive(v).value_or(kDefaultIterations);
}

} // namespace password

std::optional<InstallSettings> readInstallSettings(std::string_view dirprog) {
  const std::string path = installSettingsPath(dirprog);
  const std::string hash = profile::read(path, ini::kPswAmm.section, ini::kPswAmm.key);
  if (hash.empty())
    return std::nullopt;
  std::string iter = profile::read(path, ini::kIterAmm.section, ini::kIterAmm.key);
  // A missing count reads as kDefaultIterations, which rebuilds the iterations$salt$hash form that
  // checkAdmin parses, since PSWAMM holds salt$hash.
  if (iter.empty())
    iter = std::to_string(password::kDefaultIterations);
  return InstallSettings{profile::read(path, ini::kNomeInst.section, ini::kNomeInst.key), iter + "$" + hash};
}

std::string writeInstallSettings(std::string_view dirprog, std::string_view owner, std::string_view adminPassword,
                                 int iterations) {
  const std::string value = password::newAdminValue(adminPassword, iterations);
  if (value.empty())
    return "Impossibile calcolare la password dell'amministratore";
  // The file keeps the count and the salted hash under separate keys.
  const size_t cut = value.find('$');
  const std::string path = installSettingsPath(dirprog);
  // Private to the installation's user: the file holds the administrator's
  // hash and the update server's account. Later writes keep the mode.
  fsutil::UniqueFd fd = fsutil::openFile(path, O_WRONLY | O_CREAT, 0600);
  // fchmod also narrows a file that already existed with a wider mode; the mode given with O_CREAT
  // applies only to a new file.
  const bool privateFile = fd && ::fchmod(fd.get(), 0600) == 0;
  // release hands the descriptor over to close so that UniqueFd does not close it a second time; a
  // failing close counts as a failed write.
  if (fd && ::close(fd.release()) != 0)
    return "Impossibile scrivere " + path;
  if (!privateFile)
    return "Impossibile scrivere " + path;
  // Three separate writes: when a later one fails, the keys already written stay in the file.
  if (!profile::write(path, ini::kNomeInst.section, ini::kNomeInst.key, owner) ||
      !profile::write(path, ini::kIterAmm.section, ini::kIterAmm.key, value.substr(0, cut)) ||
      !profile::write(path, ini::kPswAmm.section, ini::kPswAmm.key, value.substr(cut + 1)))
    return "Impossibile scrivere " + path;
  return {};
}

std::string newOperatorNameRefusal(tables::TableServer &t, std::string_view name) {
  const std::string oper = AllTrim(name);
  if (oper.empty())
    return "Nome dell'operatore mancante";
  if (oper == kAdministrator)
    return "Il nome '" + oper + "' è riservato all'amministratore";
  if (CharLen(oper) > 15)
    return "Il nome dell'operatore supera i 15 caratteri: " + oper;
  for (t.goTop(); !t.eof(); t.skip(1))
    if (Left(RTrim(t.get("OPERATORE")), CharLen(oper)) == oper)
      return "Operatore già inserito";
  return {};
}

std::string addOperator(std::string_view name, std::string_view level, std::string_view pw) {
  const std::string oper = AllTrim(name);
  const std::string secret = AllTrim(pw);
  if (level != "M" && level != "C")
    return "Livello dell'operatore non valido (M o C): " + std::string(level);
  if (secret.empty())
    return "E' necessario attribuire una password !";

  tables::OPER t(tableFolders());
  if (!t.isOpen())
    return "Impossibile aprire l'archivio Operatori: " + t.openError();
  if (std::string refusal = newOperatorNameRefusal(t, oper); !refusal.empty())
    return refusal;
  int lastCode = 0;
  for (t.goTop(); !t.eof(); t.skip(1))
    lastCode = std::max(lastCode, int(Val(t.get("COD"))));
  // COD is padded to two characters, so 99 is the last code that fits.
  if (lastCode >= 99)
    return "Nessun codice operatore libero";
  const std::string psw = password::newOperatorPsw(level, secret, password::operatorIterations());
  if (psw.empty())
    return "Impossibile calcolare la password dell'operatore";
  // One step after the other: a field must never be written after an append
  // that failed, or it would land on the last operator's row.
  const auto failed = [&](const dbf::Status &s) { return !s ? "Impossibile scrivere l'operatore " + oper + ": " + s.text() : std::string(); };
  // Each step runs only after the previous one succeeded; the first failure returns its message
  // together with the Status text.
  for (const auto &step : std::initializer_list<std::function<dbf::Status()>>{
           [&] { return t.append(); }, [&] { return t.put("COD", PadL(std::to_string(lastCode + 1), 2)); },
           [&] { return t.put("OPERATORE", oper); }, [&] { return t.put("RT", level); },
           [&] { return t.put("PSW", psw); }, [&] { return t.commit(); }})
    if (std::string err = failed(step()); !err.empty())
      return err;
  return {};
}

} // namespace vdz
