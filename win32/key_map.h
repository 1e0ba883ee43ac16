// What the window's keyboard messages mean for the game and for the host.
//
// Windows reports each key's physical PC scan code in the message's lParam (bits 16-22) with
// the extended flag in bit 24, so the game sees the key it expects whatever the keyboard
// layout. The host's hot keys (win32/controls.h) never reach the game; by default:
//
//   Alt+Enter, F11     toggle full screen (Enter's release still reaches the game)
//   Ctrl+Shift+A       switch between DOS and Amiga sound (A's release is dropped)
//   Ctrl+Shift+S       quick save: save state 1 (S's release is dropped)
//   Ctrl+Shift+L       quick load: load state 1 (L's release is dropped)
//   Ctrl+Shift+R       rewind while R is held, whatever happens to Ctrl and Shift meanwhile
//   Ctrl+Shift+C       save a screenshot (C's release is dropped)
//
// and always:
//
//   Alt+F4, Alt+Space  left to Windows (close, system menu)
//   Pause              ignored
#pragma once

#include <cstdint>

#include "win32/key_event.h"

// 1 while the key is held down; index = extended x 256 + scan code. Only keyboard messages
// write it: the controller's keys are tracked apart.
extern uint8_t HeldKeys[HELD_KEY_COUNT];

// Virtual-key codes the routing looks at.
constexpr uint32_t KEY_VK_RETURN = 0x0D;
constexpr uint32_t KEY_VK_PAUSE = 0x13;
constexpr uint32_t KEY_VK_SPACE = 0x20;
constexpr uint32_t KEY_VK_A = 0x41;
constexpr uint32_t KEY_VK_C = 0x43;
constexpr uint32_t KEY_VK_L = 0x4C;
constexpr uint32_t KEY_VK_R = 0x52;
constexpr uint32_t KEY_VK_S = 0x53;
constexpr uint32_t KEY_VK_F4 = 0x73;
constexpr uint32_t KEY_VK_F11 = 0x7A;

enum class KeyMessageKind { KeyDown, KeyUp, SysKeyDown, SysKeyUp };

enum class KeyAction {
    ForwardPressed,   // to the game as a press
    ForwardReleased,  // to the game as a release
    ToggleFullScreen, // the host's full-screen toggle; not forwarded
    ToggleAmigaSound, // the host's sound switch; not forwarded
    QuickSave,        // save state 1; not forwarded
    QuickLoad,        // load state 1; not forwarded
    RewindHold,       // the rewind key went down; not forwarded
    RewindRelease,    // the rewind key came up; not forwarded
    SaveScreenshot,   // the host's screenshot key; not forwarded
    Swallow,          // nothing at all
    Default,          // left to Windows' default handling
};

struct KeyRouting {
    int hostKey = -1; // the key (extended x 256 + scan code) of a hot key that is down, or -1
    int hostHot = 0;  // which hot key it pressed (a HotKey)
};

extern KeyRouting KeyRoutingState;

// Decides what one keyboard message does, by the hot keys of the controls in force (win32/
// controls.h). modifiers: CONTROL_CTRL, CONTROL_SHIFT and CONTROL_ALT as held when the message
// arrives (Alt is also taken from lParam). A hot key's key is the host's from its press to its
// release.
KeyAction RouteKeyMessage(KeyMessageKind kind, uint32_t virtualKey, uint32_t lParam,
                          uint32_t modifiers);
// The scan code field of lParam (bits 16-22; 0 when Windows gave none).
uint8_t ScanCodeOfKeyMessage(uint32_t lParam);
// The extended-key flag of lParam (bit 24).
int ExtendedOfKeyMessage(uint32_t lParam);
// Records a key message that goes to the game in HeldKeys and fills the event it makes; 0 (no
// event, nothing recorded) for Pause. scanCodeOfVirtualKey supplies the code when lParam has
// none.
int RecordKeyMessage(uint32_t virtualKey, uint32_t lParam, int pressed,
                     uint32_t (*scanCodeOfVirtualKey)(uint32_t virtualKey), KeyEvent* event);
// Clears HeldKeys; fills releases (room for HELD_KEY_COUNT) with a release for every key that
// was held, in index order, and returns how many.
int ReleaseHeldKeys(KeyEvent* releases);
