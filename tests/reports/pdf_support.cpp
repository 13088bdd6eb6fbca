#include "pdf_support.h"
#include "support/files.h"

#include <array>
#include <cstdio>
#include <fstream>
#include <sstream>

#include <jpeglib.h>
#include <sys/wait.h>
#include <unistd.h>

namespace pdftest {

std::string readFile(const fs::path &p) { return vdz::testing::readAll(p.string()); }

void writeFile(const fs::path &p, std::string_view bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

PdfTest::PdfTest() : clock({vdz::Date::fromYmd(2026, 12, 14), 9, 30, 0, 0}) {
  const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
  dir = fs::temp_directory_path() /
        ("vdz-pdf-" + std::to_string(::getpid()) + "-" + info->test_suite_name() + "-" + info->name());
  fs::remove_all(dir);
  fs::create_directories(dir);
}

PdfTest::~PdfTest() { fs::remove_all(dir); }

std::string PdfTest::output(vdz::reports::RAZEV &w, const std::string &name) {
  w.OUTPUT((dir / name).string());
  return readFile(dir / name);
}

std::vector<std::string> PdfTest::pageLines(const std::string &pdf, int page) {
  size_t pos = 0;
  for (int p = 0; p < page; ++p) {
    pos = pdf.find("\nstream\n", pos);
    if (pos == std::string::npos)
      return {};
    pos += 8;
  }
  const size_t end = pdf.find("endstream\n", pos);
  std::vector<std::string> lines;
  std::istringstream in(pdf.substr(pos, end - pos));
  std::string line;
  std::getline(in, line); // the page transformation
  while (std::getline(in, line))
    lines.push_back(line);
  return lines;
}

std::string makeJpeg(int width, int height, int components) {
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char *mem = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &mem, &size);
  c.image_width = static_cast<JDIMENSION>(width);
  c.image_height = static_cast<JDIMENSION>(height);
  c.input_components = components;
  c.in_color_space = components == 1 ? JCS_GRAYSCALE : components == 3 ? JCS_RGB : JCS_CMYK;
  jpeg_set_defaults(&c);
  jpeg_start_compress(&c, TRUE);
  std::vector<unsigned char> row(static_cast<size_t>(width * components));
  for (int y = 0; y < height; ++y) {
    for (size_t i = 0; i < row.size(); ++i)
      row[i] = static_cast<unsigned char>((i * 37 + static_cast<size_t>(y) * 91) & 0xff);
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&c, &r, 1);
  }
  jpeg_finish_compress(&c);
  std::string out(reinterpret_cast<char *>(mem), size);
  jpeg_destroy_compress(&c);
  free(mem);
  return out;
}

namespace {

uint32_t crc32(std::string_view data) {
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t n = 0; n < 256; ++n) {
      uint32_t c = n;
      for (int k = 0; k < 8; ++k)
        c = c & 1 ? 0xedb88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  uint32_t c = 0xffffffffu;
  for (unsigned char b : data)
    c = table[(c ^ b) & 0xff] ^ (c >> 8);
  return c ^ 0xffffffffu;
}

std::string be32(uint32_t v) {
  return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}

std::string chunk(std::string_view type, std::string_view data) {
  std::string typed = std::string(type) + std::string(data);
  return be32(static_cast<uint32_t>(data.size())) + typed + be32(crc32(typed));
}

// A zlib stream of stored (uncompressed) deflate blocks.
std::string zlibStored(std::string_view raw) {
  std::string out("\x78\x01", 2);
  size_t pos = 0;
  do {
    const size_t n = std::min<size_t>(raw.size() - pos, 65535);
    const bool last = pos + n == raw.size();
    out += char(last ? 1 : 0);
    out += char(n & 0xff);
    out += char(n >> 8);
    out += char(~n & 0xff);
    out += char((~n >> 8) & 0xff);
    out.append(raw.substr(pos, n));
    pos += n;
  } while (pos < raw.size());
  uint32_t a = 1, b = 0;
  for (unsigned char c : raw) {
    a = (a + c) % 65521;
    b = (b + a) % 65521;
  }
  return out + be32(b << 16 | a);
}

} // namespace

std::string makePng(const PngSpec &s) {
  const int channels = s.colorType == 2 ? 3 : s.colorType == 6 ? 4 : s.colorType == 4 ? 2 : 1;
  const size_t rowBytes = (static_cast<size_t>(s.width) * channels * s.depth + 7) / 8;
  std::string raw;
  for (int y = 0; y < s.height; ++y) {
    raw += '\0'; // filter type None
    for (size_t i = 0; i < rowBytes; ++i)
      raw += char((i * 53 + static_cast<size_t>(y) * 17) & (s.colorType == 3 ? 0x00 : 0xff));
  }
  const std::string z = zlibStored(raw);

  std::string ihdr = be32(static_cast<uint32_t>(s.width)) + be32(static_cast<uint32_t>(s.height));
  ihdr += char(s.depth);
  ihdr += char(s.colorType);
  ihdr += char(s.compression);
  ihdr += char(s.filter);
  ihdr += char(s.interlace);

  std::string png("\x89PNG\r\n\x1a\n", 8);
  png += chunk("IHDR", ihdr);
  if (s.emptyChunkFirst)
    png += chunk("tEXt", "");
  if (!s.palette.empty())
    png += chunk("PLTE", s.palette);
  if (!s.trns.empty())
    png += chunk("tRNS", s.trns);
  const size_t part = (z.size() + static_cast<size_t>(s.idatChunks) - 1) / static_cast<size_t>(s.idatChunks);
  for (size_t pos = 0; pos < z.size(); pos += part)
    png += chunk("IDAT", z.substr(pos, part));
  png += chunk("IEND", "");
  return png;
}

std::string run(const std::vector<std::string> &argv, int &status, bool withStderr) {
  int pipefd[2];
  if (::pipe(pipefd) != 0) {
    status = -1;
    return {};
  }
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(pipefd[1], 1);
    if (withStderr)
      ::dup2(pipefd[1], 2);
    ::close(pipefd[0]);
    ::close(pipefd[1]);
    std::vector<char *> args;
    for (const std::string &a : argv)
      args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  ::close(pipefd[1]);
  std::string out;
  char buf[4096];
  ssize_t n;
  while ((n = ::read(pipefd[0], buf, sizeof buf)) > 0)
    out.append(buf, static_cast<size_t>(n));
  ::close(pipefd[0]);
  int st = 0;
  ::waitpid(pid, &st, 0);
  status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return out;
}

} // namespace pdftest
