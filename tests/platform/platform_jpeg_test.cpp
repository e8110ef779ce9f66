// JPEG decoding: pictures made here with libjpeg's encoder, the shipped banner, broken data.
#include <gtest/gtest.h>
#include <jpeglib.h>

#include <cstdio>
#include <fstream>
#include <iterator>

#include "platform/jpeg_image.h"

namespace korvane::platform {
namespace {

// A width x height picture, left half red and right half blue, at high quality.
std::string EncodeHalves(int width, int height, J_COLOR_SPACE space = JCS_RGB) {
    // The encoder writes into a buffer that jpeg_mem_dest allocates; after finishing, buffer and
    // size hold the file, which is copied out and then freed.
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = width;
    info.image_height = height;
    // A grey picture has one component per pixel, RGB three.
    info.input_components = space == JCS_GRAYSCALE ? 1 : 3;
    info.in_color_space = space;
    jpeg_set_defaults(&info);
    // Quality 95 keeps colours close enough for the thresholds below, e.g. red 230 decoding above
    // 200.
    jpeg_set_quality(&info, 95, TRUE);
    jpeg_start_compress(&info, TRUE);
    // One row serves every scanline, since all rows are alike.
    std::vector<unsigned char> row(static_cast<std::size_t>(width) * info.input_components);
    for (int x = 0; x < width; ++x) {
        if (space == JCS_GRAYSCALE) {
            row[x] = x < width / 2 ? 40 : 220;
        } else {
            unsigned char* pixel = &row[static_cast<std::size_t>(x) * 3];
            pixel[0] = x < width / 2 ? 230 : 10;
            pixel[1] = 10;
            pixel[2] = x < width / 2 ? 10 : 230;
        }
    }
    // next_scanline grows by one per row written, so this loop writes exactly image_height rows.
    while (info.next_scanline < info.image_height) {
        JSAMPROW rows[] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::string data(reinterpret_cast<char*>(buffer), size);
    std::free(buffer);
    return data;
}

const std::uint8_t* Pixel(const RgbImage& image, int x, int y) {
    // Pixels are packed RGB, row after row, three bytes each; pixel (4, 15) of a 64-wide picture
    // starts at (15 × 64 + 4) × 3 = 2892.
    return &image.pixels[(static_cast<std::size_t>(y) * image.width + x) * 3];
}

TEST(JpegTest, DecodesRowsTopToBottomAsRgb) {
    const RgbImage image = DecodeJpeg(EncodeHalves(64, 16));
    ASSERT_EQ(image.width, 64);
    ASSERT_EQ(image.height, 16);
    ASSERT_EQ(image.pixels.size(), 64u * 16u * 3u);
    // Points are taken well inside each half, so blur at the colour edge does not matter.
    for (int y : {0, 15}) {
        const std::uint8_t* left = Pixel(image, 4, y);
        const std::uint8_t* right = Pixel(image, 60, y);
        EXPECT_GT(left[0], 200);
        EXPECT_LT(left[2], 40);
        EXPECT_LT(right[0], 40);
        EXPECT_GT(right[2], 200);
    }
}

TEST(JpegTest, GreyPicturesComeOutAsRgb) {
    const RgbImage image = DecodeJpeg(EncodeHalves(32, 8, JCS_GRAYSCALE));
    ASSERT_EQ(image.pixels.size(), 32u * 8u * 3u);
    const std::uint8_t* right = Pixel(image, 30, 4);
    // A grey picture must decode with equal channels.
    EXPECT_EQ(right[0], right[1]);
    EXPECT_EQ(right[1], right[2]);
    EXPECT_GT(right[0], 200);
}

TEST(JpegTest, ShippedBannerDecodes) {
    std::ifstream file(KORVANE_SOURCE_DIR "data/pictures/banner.jpg", std::ios::binary);
    ASSERT_TRUE(file);
    const std::string data{std::istreambuf_iterator<char>(file), {}};
    const RgbImage image = DecodeJpeg(data);
    EXPECT_EQ(image.width, 468);
    EXPECT_EQ(image.height, 60);
}

TEST(JpegTest, BrokenDataIsAnErrorNotAPicture) {
    const std::string whole = EncodeHalves(64, 64);
    // Empty input, text, and files cut at half or at 200 bytes must all throw rather than give a
    // partial picture.
    const std::string cases[] = {"", "not a picture at all", whole.substr(0, whole.size() / 2),
                                 whole.substr(0, 200)};
    for (const std::string& data : cases) {
        EXPECT_THROW(DecodeJpeg(data), JpegError) << data.size() << " bytes";
    }
}

TEST(JpegTest, ErrorSaysWhatLibjpegFound) {
    try {
        DecodeJpeg("not a picture at all");
        FAIL() << "decoded";
    } catch (const JpegError& error) {
        EXPECT_NE(std::string(error.what()).find("JPEG"), std::string::npos) << error.what();
    }
}

}  // namespace
}  // namespace korvane::platform
