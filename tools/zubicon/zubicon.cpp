// zubicon OUT.ico: the program's icon, drawn from shapes at every size so that each size is
// sharp: a rounded square with a night-blue gradient and a bright "Z". Sizes up to 128 pixels
// are stored as 32-bit bitmaps, 256 as PNG (as Windows expects for the large size).
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

constexpr int SIZES[] = {16, 20, 24, 32, 40, 48, 64, 96, 128, 256};
constexpr int SUPERSAMPLE = 4; // per axis: edges are anti-aliased by coverage

struct Rgba {
    double r = 0, g = 0, b = 0, a = 0;
};

// Signed distance (negative inside) to a rounded square filling [0, 1]^2.
double RoundedSquare(double x, double y) {
    const double radius = 0.2;
    const double half = 0.5 - 0.03;
    double qx = std::fabs(x - 0.5) - (half - radius);
    double qy = std::fabs(y - 0.5) - (half - radius);
    double outside = std::hypot(std::max(qx, 0.0), std::max(qy, 0.0));
    return outside + std::min(std::max(qx, qy), 0.0) - radius;
}

// Distance to the segment from (ax, ay) to (bx, by).
double Segment(double x, double y, double ax, double ay, double bx, double by) {
    double dx = bx - ax, dy = by - ay;
    double t = std::clamp(((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
    return std::hypot(x - (ax + t * dx), y - (ay + t * dy));
}

// The colour of one sample point; y grows downwards.
Rgba Sample(double x, double y, int size) {
    Rgba c;
    if (RoundedSquare(x, y) > 0) {
        return c;
    }
    // Night-blue to violet from top to bottom.
    c.r = 0.10 + 0.25 * y;
    c.g = 0.12 + 0.05 * y;
    c.b = 0.35 + 0.30 * y;
    c.a = 1;
    // Small icons get a thicker stroke so the letter survives.
    double stroke = size <= 24 ? 0.11 : size <= 48 ? 0.09 : 0.075;
    double z =
        std::min({Segment(x, y, 0.27, 0.28, 0.73, 0.28), Segment(x, y, 0.73, 0.28, 0.27, 0.72),
                  Segment(x, y, 0.27, 0.72, 0.73, 0.72)});
    if (z < stroke) {
        c.r = 1.0;
        c.g = 0.82 - 0.25 * y;
        c.b = 0.15;
    }
    return c;
}

std::vector<uint8_t> Draw(int size) {
    std::vector<uint8_t> rgba(static_cast<size_t>(size) * size * 4);
    for (int py = 0; py < size; py++) {
        for (int px = 0; px < size; px++) {
            Rgba sum;
            for (int sy = 0; sy < SUPERSAMPLE; sy++) {
                for (int sx = 0; sx < SUPERSAMPLE; sx++) {
                    double x = (px + (sx + 0.5) / SUPERSAMPLE) / size;
                    double y = (py + (sy + 0.5) / SUPERSAMPLE) / size;
                    Rgba s = Sample(x, y, size);
                    sum.r += s.r * s.a;
                    sum.g += s.g * s.a;
                    sum.b += s.b * s.a;
                    sum.a += s.a;
                }
            }
            uint8_t* out = &rgba[(static_cast<size_t>(py) * size + px) * 4];
            double n = SUPERSAMPLE * SUPERSAMPLE;
            double a = sum.a / n;
            // Straight (not premultiplied) alpha, as icons store it.
            auto channel = [&](double v) {
                return static_cast<uint8_t>(a > 0 ? std::lround(255 * v / sum.a) : 0);
            };
            out[0] = channel(sum.r);
            out[1] = channel(sum.g);
            out[2] = channel(sum.b);
            out[3] = static_cast<uint8_t>(std::lround(255 * a));
        }
    }
    return rgba;
}

void Put16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(v & 0xFF);
    out.push_back((v >> 8) & 0xFF);
}

void Put32(std::vector<uint8_t>& out, uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

// A 32-bit bitmap image as an icon stores it: the header with the double height of colour
// plus mask, the rows bottom-up in BGRA, then an all-clear AND mask (alpha decides).
std::vector<uint8_t> BitmapImage(const std::vector<uint8_t>& rgba, int size) {
    std::vector<uint8_t> out;
    int maskRowBytes = ((size + 31) / 32) * 4;
    Put32(out, 40);
    Put32(out, size);
    Put32(out, size * 2);
    Put16(out, 1);
    Put16(out, 32);
    Put32(out, 0);
    Put32(out, size * size * 4 + maskRowBytes * size);
    for (int i = 0; i < 4; i++) {
        Put32(out, 0);
    }
    for (int y = size - 1; y >= 0; y--) {
        for (int x = 0; x < size; x++) {
            const uint8_t* p = &rgba[(static_cast<size_t>(y) * size + x) * 4];
            out.push_back(p[2]);
            out.push_back(p[1]);
            out.push_back(p[0]);
            out.push_back(p[3]);
        }
    }
    out.insert(out.end(), static_cast<size_t>(maskRowBytes) * size, 0);
    return out;
}

void AppendPngBytes(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

void FlushNothing(png_structp) {}

int PngImage(const std::vector<uint8_t>& rgba, int size, std::vector<uint8_t>& out) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return 0;
    }
    png_set_write_fn(png, &out, AppendPngBytes, FlushNothing);
    png_set_IHDR(png, info, size, size, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < size; y++) {
        png_write_row(png, const_cast<png_bytep>(&rgba[static_cast<size_t>(y) * size * 4]));
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: zubicon OUT.ico\n");
        return 2;
    }
    std::vector<std::vector<uint8_t>> images;
    for (int size : SIZES) {
        std::vector<uint8_t> rgba = Draw(size);
        std::vector<uint8_t> image;
        if (size >= 256) {
            if (!PngImage(rgba, size, image)) {
                std::fprintf(stderr, "zubicon: cannot encode the %d pixel image\n", size);
                return 1;
            }
        } else {
            image = BitmapImage(rgba, size);
        }
        images.push_back(std::move(image));
    }
    std::vector<uint8_t> file;
    Put16(file, 0);
    Put16(file, 1); // icon
    Put16(file, static_cast<uint32_t>(images.size()));
    uint32_t offset = 6 + 16 * static_cast<uint32_t>(images.size());
    for (size_t i = 0; i < images.size(); i++) {
        int size = SIZES[i];
        file.push_back(size >= 256 ? 0 : static_cast<uint8_t>(size));
        file.push_back(size >= 256 ? 0 : static_cast<uint8_t>(size));
        file.push_back(0);
        file.push_back(0);
        Put16(file, 1);
        Put16(file, 32);
        Put32(file, static_cast<uint32_t>(images[i].size()));
        Put32(file, offset);
        offset += static_cast<uint32_t>(images[i].size());
    }
    for (const std::vector<uint8_t>& image : images) {
        file.insert(file.end(), image.begin(), image.end());
    }
    std::FILE* out = std::fopen(argv[1], "wb");
    if (out == nullptr || std::fwrite(file.data(), 1, file.size(), out) != file.size()) {
        std::fprintf(stderr, "zubicon: cannot write %s\n", argv[1]);
        if (out != nullptr) {
            std::fclose(out);
        }
        return 1;
    }
    return std::fclose(out) == 0 ? 0 : 1;
}
