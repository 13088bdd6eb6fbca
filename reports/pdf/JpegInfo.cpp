#include "reports/pdf/JpegInfo.h"

#include "platform/fsutil.h"

#include <fcntl.h>

#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

namespace vdz::reports {
namespace {

// libjpeg reports a fatal error through error_exit, which must not return;
// jumping back out keeps C++ unwinding away from the library's C frames.
struct ErrorManager {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
};

void onFatal(j_common_ptr cinfo) {
  std::longjmp(reinterpret_cast<ErrorManager *>(cinfo->err)->jump, 1);
}

// Warnings about damaged data are no concern of a header read.
void onMessage(j_common_ptr) {}

// Kept free of C++ objects with destructors: a longjmp may leave it.
bool readHeader(std::FILE *file, const unsigned char *data, size_t size, JpegInfo &info) {
  jpeg_decompress_struct cinfo;
  ErrorManager err;
  cinfo.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = onFatal;
  err.pub.output_message = onMessage;
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  if (file)
    jpeg_stdio_src(&cinfo, file);
  else
    jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
  const int rc = jpeg_read_header(&cinfo, TRUE);
  const bool ok = rc == JPEG_HEADER_OK;
  if (ok) {
    info.width = static_cast<int>(cinfo.image_width);
    info.height = static_cast<int>(cinfo.image_height);
    info.channels = cinfo.num_components;
  }
  jpeg_destroy_decompress(&cinfo);
  return ok;
}

} // namespace

bool KPGETJPEGINFO(const std::string &file, JpegInfo &info) {
  fsutil::UniqueFd fd = fsutil::openFile(file, O_RDONLY);
  std::FILE *f = fd ? ::fdopen(fd.get(), "rb") : nullptr;
  if (!f)
    return false;
  fd.release();
  const bool ok = readHeader(f, nullptr, 0, info);
  std::fclose(f);
  return ok;
}

bool jpegInfoFromMemory(const unsigned char *data, size_t size, JpegInfo &info) {
  if (size == 0)
    return false;
  return readHeader(nullptr, data, size, info);
}

} // namespace vdz::reports
