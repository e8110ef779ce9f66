#include "platform/jpeg_image.h"

#include <csetjmp>
#include <cstdio>
#include <string>
// jpeglib.h needs FILE and size_t declared first.
#include <jpeglib.h>

namespace korvane::platform {

namespace {

// Far beyond any picture of ours, well below what would exhaust memory.
constexpr std::size_t kMaxPixels = 64u << 20;

// libjpeg reports fatal errors through a callback that must not return: jump back out of it.
struct ErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

[[noreturn]] void ErrorExit(j_common_ptr info) {
    auto* errors = reinterpret_cast<ErrorManager*>(info->err);
    (*info->err->format_message)(info, errors->message);
    std::longjmp(errors->jump, 1);
}

// Warnings (a truncated file among them) would only be printed; a picture we show must be whole.
void EmitMessage(j_common_ptr info, int level) {
    if (level < 0) ErrorExit(info);
}

// The jump lands in this frame, which holds nothing with a destructor; the picture lives in
// the caller's. False with errors.message set when libjpeg gave up.
bool Decode(std::string_view data, ErrorManager& errors, RgbImage& image) {
    jpeg_decompress_struct info{};
    info.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = ErrorExit;
    errors.base.emit_message = EmitMessage;
    if (setjmp(errors.jump)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(data.data()),
                 static_cast<unsigned long>(data.size()));
    jpeg_read_header(&info, TRUE);
    info.out_color_space = JCS_RGB;
    if (static_cast<std::size_t>(info.image_width) * info.image_height > kMaxPixels) {
        std::snprintf(errors.message, sizeof errors.message, "%ux%u pixels are too many",
                      info.image_width, info.image_height);
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_start_decompress(&info);
    image.width = static_cast<int>(info.output_width);
    image.height = static_cast<int>(info.output_height);
    const std::size_t stride = static_cast<std::size_t>(image.width) * 3;
    image.pixels.resize(stride * image.height);
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = image.pixels.data() + stride * info.output_scanline;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

}  // namespace

RgbImage DecodeJpeg(std::string_view data) {
    ErrorManager errors{};
    RgbImage image;
    if (!Decode(data, errors, image)) {
        throw JpegError(std::string("JPEG picture not readable: ") + errors.message);
    }
    return image;
}

}  // namespace korvane::platform
