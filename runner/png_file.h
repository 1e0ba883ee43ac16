// PNG files of frames: the runner's screenshots and the tests' golden pictures.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct FrameImage;

// Writes the frame as an 8-bit RGB PNG of its own size. On failure returns 0 with a message in
// error.
int WriteFramePng(const std::string& path, const FrameImage& frame, std::string& error);

// Reads a PNG as 00RRGGBBh pixels, rows from the top. On failure returns 0 with a message in
// error.
int ReadPngPixels(const std::string& path, int32_t& width, int32_t& height,
                  std::vector<uint32_t>& pixels, std::string& error);
