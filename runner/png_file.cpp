/*
 * Packs a frame's 32-bit pixels into RGB bytes for libpng's simplified API, and unpacks a PNG into
 * such pixels again. Writing goes through an OutputFile, so a picture gets its name only after
 * both encoding and commit have succeeded. Reading fills the caller's width, height and pixels
 * only once the whole picture is decoded.
 */
#include "runner/png_file.h"

#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "devices/frame_image.h"
#include "runner/output_file.h"

int WriteFramePng(const std::string& path, const FrameImage& frame, std::string& error) {
    if (frame.pixels == nullptr || frame.width <= 0 || frame.height <= 0) {
        error = "no frame to write";
        return 0;
    }
    size_t count = static_cast<size_t>(frame.width) * static_cast<size_t>(frame.height);
    std::vector<uint8_t> rgb(count * 3);
    // The top 8 bits of a pixel are dropped: 00FF8040h becomes the bytes FFh, 80h, 40h.
    for (size_t i = 0; i < count; i++) {
        uint32_t pixel = frame.pixels[i];
        rgb[3 * i] = static_cast<uint8_t>(pixel >> 16);
        rgb[3 * i + 1] = static_cast<uint8_t>(pixel >> 8);
        rgb[3 * i + 2] = static_cast<uint8_t>(pixel);
    }
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(frame.width);
    image.height = static_cast<png_uint_32>(frame.height);
    image.format = PNG_FORMAT_RGB;
    // Through a stream of our own: the library's own file writer removes its file on a failure,
    // whatever that file was.
    OutputFile out;
    if (!OutputFileBegin(out, path)) {
        error = out.error;
        return 0;
    }
    errno = 0;
    // The second 0 is the row stride and means rows without gaps, as rgb was filled. The stream's
    // own error is preferred below because it names the system's reason.
    int encoded = png_image_write_to_stdio(&image, out.stream, 0, rgb.data(), 0, nullptr);
    int writeError = std::ferror(out.stream) ? errno : 0;
    if (!encoded || writeError != 0) {
        error = writeError != 0 ? std::strerror(writeError) : image.message;
        png_image_free(&image);
        OutputFileAbandon(out);
        return 0;
    }
    // Unbuffered, so what the stream took reached the file: its position is the file's length.
    long length = std::ftell(out.stream);
    // libpng wrote straight to the stream, past OutputFileWrite, so bytesWritten is still 0 until
    // it is set here. Commit then gets an equal length and cuts nothing.
    out.bytesWritten = length > 0 ? static_cast<uint64_t>(length) : 0;
    if (!OutputFileCommit(out, out.bytesWritten)) {
        error = out.error;
        return 0;
    }
    return 1;
}

int ReadPngPixels(const std::string& path, int32_t& width, int32_t& height,
                  std::vector<uint32_t>& pixels, std::string& error) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) {
        error = image.message;
        png_image_free(&image);
        return 0;
    }
    image.format = PNG_FORMAT_RGB;
    // The size depends on image.format, which therefore has to be set first: at 3 bytes a pixel,
    // 320 by 200 needs 192,000 bytes.
    std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) {
        error = image.message;
        png_image_free(&image);
        return 0;
    }
    width = static_cast<int32_t>(image.width);
    height = static_cast<int32_t>(image.height);
    size_t count = static_cast<size_t>(image.width) * image.height;
    pixels.resize(count);
    for (size_t i = 0; i < count; i++) {
        pixels[i] = static_cast<uint32_t>(rgb[3 * i]) << 16 |
                    static_cast<uint32_t>(rgb[3 * i + 1]) << 8 | rgb[3 * i + 2];
    }
    return 1;
}
