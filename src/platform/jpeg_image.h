#pragma once
// JPEG pictures decoded with libjpeg-turbo into 8-bit RGB rows.
#include <cstdint>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace korvane::platform {

struct RgbImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;  // rows top to bottom, 3 bytes a pixel, no padding
};

class JpegError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Throws JpegError for data that is not a complete JPEG picture.
RgbImage DecodeJpeg(std::string_view data);

}  // namespace korvane::platform
