// Turns the VGA's memory and registers into the picture of one frame.
//
// Covered: 256-colour modes (chain 4 as mode 13h, or unchained) and 16-colour planar modes, with
// line doubling, horizontal panning, split screen, PEL mask, the attribute controller's palette
// for 16 colours and the DAC. Text modes and a blanked screen (seq[1] bit 5) give a black
// 320x200 picture. Timing within the frame is not modelled: the picture shows video memory as it
// is at the end of the frame, from the display start latched at that frame's retrace.
//
//   register      bits   used for
//   ac[10h]       0      graphics (1) or text (0)
//                 5      panning off below the split screen
//                 7      palette bits 4-5 from ac[14h] bits 0-1
//   ac[12h]       0-3    colour plane enable
//   ac[13h]       0-2    horizontal panning
//   ac[14h]       0-3    colour select
//   seq[1]        5      screen off
//   gc[5]         6      256-colour shift
//   crtc[01h]            horizontal display end
//   crtc[07h]     1,6,4  bit 8/9 of the display end, bit 8 of the line compare
//   crtc[09h]     0-4    scan lines per row - 1; bit 7 double scan; bit 6 line compare bit 9
//   crtc[12h]            display end
//   crtc[13h]            row pitch in words
//   crtc[14h]     6      double-word addressing
//   crtc[17h]     0,1,6  address bits 13 and 14 kept; byte addressing
//   crtc[18h]            line compare
#pragma once

#include "devices/frame_image.h"

// Fills frame with the picture of the current VGA state; the pixels stay valid until the next
// call.
void RenderFrame(FrameImage& frame);
