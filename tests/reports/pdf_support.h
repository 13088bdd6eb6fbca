#pragma once
// Helpers of the PDF writer tests: a scratch folder, the writer with its
// inner operations reachable, tiny JPEG and PNG files made on the spot, and
// the outside PDF tools.
#include "reports/pdf/Razev.h"

#include "platform/clock.h"
#include "platform/outside/messages.h"
#include "support/fixed_clock.h"
#include "support/message_recorder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace pdftest {

namespace fs = std::filesystem;

// Where the build put the width files beside the program.
inline std::string fontDir() { return std::string(VDZ_FONT_DIR) + "/"; }

std::string readFile(const fs::path &p);
void writeFile(const fs::path &p, std::string_view bytes);

// The writer with its inner operations open to the tests.
class Writer : public vdz::reports::RAZEV {
public:
  explicit Writer(std::string_view orientation = "P", std::string_view unit = "mm",
                  std::string fonts = fontDir(), std::string images = {})
      : RAZEV(orientation, unit, std::move(fonts), std::move(images)) {}
  using RAZEV::BUFOUT_;
  using RAZEV::NEWOBJ_;
  using RAZEV::OUT_;
  using RAZEV::PAGEH;
  using RAZEV::PAGEW;
  using RAZEV::NOBJ;
};

// A scratch folder, a fixed date for the creation date, and recorded boxes.
class PdfTest : public ::testing::Test {
protected:
  PdfTest();
  ~PdfTest() override;

  fs::path dir;
  vdz::clock::ScopedFixedClock clock;
  vdz::outside::ScopedRecorder boxes;

  // Writes the document to a file of the scratch folder and returns its bytes.
  std::string output(vdz::reports::RAZEV &w, const std::string &name = "out.pdf");
  // The lines of the first page's content stream, page transformation excluded.
  static std::vector<std::string> pageLines(const std::string &pdf, int page = 1);
  std::vector<std::string> errors() const {
    return boxes.texts(vdz::outside::MessageRecorder::Kind::Error);
  }
};

// Expects `stmt` to fail with the writer's box: its words before `message`.
#define EXPECT_RAZEV_ERROR(stmt, message)                                                    \
  do {                                                                                       \
    boxes.clear();                                                                           \
    EXPECT_THROW(stmt, vdz::reports::RazevError);                                            \
    EXPECT_EQ(errors(), std::vector<std::string>{std::string(vdz::reports::kRazevErrorPrefix) + (message)}); \
  } while (0)

// Tiny pictures.
std::string makeJpeg(int width, int height, int components);
struct PngSpec {
  int width = 2, height = 2, depth = 8, colorType = 2, interlace = 0, compression = 0, filter = 0;
  std::string palette; // PLTE data
  std::string trns;    // tRNS data
  int idatChunks = 1;  // the image data split over this many IDAT chunks
  bool emptyChunkFirst = false; // a zero-length ancillary chunk before the data
};
std::string makePng(const PngSpec &spec);

// Runs a command (program and arguments, no shell) and returns its standard
// output; `status` receives the exit status.
std::string run(const std::vector<std::string> &argv, int &status, bool withStderr = false);

} // namespace pdftest
