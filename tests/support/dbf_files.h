#pragma once
// Helpers for tests of tables: a scratch folder per test, running the
// independent reader (dbf_dump, index_dump) and reading raw bytes.
#include "platform/dbf/table.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace vdz::dbf::testing {

class ScratchDir {
public:
  ScratchDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "vdzdbf-XXXXXX").string();
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    char *p = ::mkdtemp(buf.data());
    if (p)
      dir_ = p;
  }
  ~ScratchDir() {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  std::string path(const std::string &name) const { return dir_ + "/" + name; }

private:
  std::string dir_;
};

inline std::string runCommand(const std::string &cmd) {
  std::string out;
  FILE *p = ::popen(cmd.c_str(), "r");
  if (!p)
    return out;
  std::array<char, 4096> buf;
  size_t n;
  while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0)
    out.append(buf.data(), n);
  ::pclose(p);
  return out;
}

inline std::string rtrim(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\r' || s.back() == '\n'))
    s.pop_back();
  return s;
}

// Keys and record numbers of one tag as index_dump lists them, keys trimmed
// on the right (the reader drops trailing blanks), bytes as in the file.
inline std::vector<std::pair<std::string, uint32_t>> indexDump(const std::string &bag,
                                                               const std::string &tag) {
  std::vector<std::pair<std::string, uint32_t>> out;
  std::string text = runCommand("index_dump --type=char '" + bag + "' '" + tag + "' 2>&1");
  size_t at = 0;
  while (at < text.size()) {
    size_t nl = text.find('\n', at);
    if (nl == std::string::npos)
      nl = text.size();
    std::string line = text.substr(at, nl - at);
    at = nl + 1;
    size_t sp = line.rfind(' ');
    if (sp == std::string::npos) {
      out.emplace_back("?" + line, 0); // anything unexpected shows in the comparison
      continue;
    }
    out.emplace_back(rtrim(line.substr(0, sp)), static_cast<uint32_t>(std::stoul(line.substr(sp + 1))));
  }
  return out;
}

inline std::string readBytes(const std::string &path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

inline void writeBytes(const std::string &path, const std::string &bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::unique_ptr<Table> mustOpen(const std::string &path, OpenMode mode = OpenMode::Shared) {
  auto o = Table::open(path, mode);
  EXPECT_TRUE(o.ok()) << o.error;
  return std::move(o.table);
}

} // namespace vdz::dbf::testing
