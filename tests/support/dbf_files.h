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

inline std::vector<std::string> splitLines(const std::string &text) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < text.size()) {
    size_t nl = text.find('\n', at);
    if (nl == std::string::npos)
      nl = text.size();
    lines.push_back(text.substr(at, nl - at));
    at = nl + 1;
  }
  return lines;
}

// One line of the reader's listing: the key, trimmed on the right, and the
// record number after the last blank; anything unexpected keeps its text
// behind a "?" and record 0, so it shows in a comparison.
inline std::pair<std::string, uint32_t> keyAndRecord(const std::string &line) {
  const size_t sp = line.rfind(' ');
  if (sp == std::string::npos || sp + 1 == line.size() ||
      line.find_first_not_of("0123456789", sp + 1) != std::string::npos)
    return {"?" + line, 0};
  return {rtrim(line.substr(0, sp)), static_cast<uint32_t>(std::stoul(line.substr(sp + 1)))};
}

// Keys and record numbers of one tag as index_dump lists them, keys trimmed
// on the right (the reader drops trailing blanks), bytes as in the file.
inline std::vector<std::pair<std::string, uint32_t>> indexDump(const std::string &bag,
                                                               const std::string &tag) {
  std::vector<std::pair<std::string, uint32_t>> out;
  std::string text = runCommand("index_dump --type=char '" + bag + "' '" + tag + "' 2>&1");
  for (const std::string &line : splitLines(text))
    out.push_back(keyAndRecord(line));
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
