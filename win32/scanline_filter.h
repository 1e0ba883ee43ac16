// The CRT scanlines filter: each emulated line becomes a bright centre and darker edges, mixed
// in linear light so that bright pixels bloom over the dark gap as on a real tube.
//
// The picture is scaled to its destination size first (by GDI, or by NearestScaleCrt here);
// every destination row then gets a brightness weight from its distance to the centre of the
// emulated line it shows (BuildScanlineRows) and is darkened with it (FilterScanlineRow).
// Three tables turn the per-pixel gamma work into lookups:
//
//   LinearOf[256]        8-bit sRGB-like value -> linear light 0..65535
//   SrgbOf[65536]        linear light -> 8-bit value
//   Gain[256][256]       row weight x pixel brightness -> linear gain, 16.16 fixed point
#pragma once

#include <cstdint>

constexpr int32_t SCANLINE_MAX_ROWS = 8192; // the largest destination width and height

struct CrtTableSet {
    int built = 0;
    uint16_t linearOf[256] = {};
    uint8_t srgbOf[65536] = {};
    uint32_t gain[256][256] = {};
};

extern CrtTableSet CrtTables;

// Builds the three tables on first use; later calls do nothing.
void BuildCrtTables();
// Fills rows[0 .. destHeight-1] with the weights of destination rows for a picture of `lines`
// emulated lines shown `reference` rows tall on the monitor.
void BuildScanlineRows(uint8_t* rows, int32_t destHeight, int32_t lines, int32_t reference);
// Darkens count pixels (00RRGGBBh) in place with a row weight (255 = full brightness).
void FilterScanlineRow(uint32_t* pixels, int32_t count, uint8_t weight);
// Scales src (srcWidth x srcHeight) to dest (destWidth x destHeight, at most 8,192 each) by
// nearest neighbour and filters every row with rows[y]. Each source row is filtered once at
// source width, and a row equal to the one above is copied.
void NearestScaleCrt(const uint32_t* src, int32_t srcWidth, int32_t srcHeight, uint32_t* dest,
                     int32_t destWidth, int32_t destHeight, const uint8_t* rows);
