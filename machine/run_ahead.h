// The run ahead: after each real frame, the machine is kept in memory, run some frames further
// with the same held keys, and the picture of the last of them is shown before the kept machine
// is put back. The game's own delay from a key to its picture is then shown that many frames
// sooner, while the real timeline (its sound, its saves, its states) is the one never run ahead.
//
// Nothing run ahead reaches the outside. No sound is made for it (the frame step ends its Sound
// Blaster blocks at their times but leaves the mixer where it was, which the game never sees),
// and a push of the mixer while it runs would be dropped; its picture is presented once, as the
// frame's; and the first effect outside the
// machine that the frames ahead would have (a file the game creates, opens, writes, closes or
// deletes, a file read or moved in on the host's side, text the game prints, the program's end,
// a fault that would end the process) stops them there, not carried out: OutsideEffectAllowed
// answers 0 and asks the processor to stop, the frame step ends the frame at once, the
// machine is put back and the real frame's picture is shown instead. The real frame comes to the
// same effect a frame or two later and carries it out.
#pragma once

struct RunAheadState {
    int active = 0;  // frames ahead are running
    int stopped = 0; // an outside effect has stopped them
};

extern RunAheadState RunAhead;

// The most frames a host may ask to run ahead.
constexpr int RUN_AHEAD_MOST_FRAMES = 2;

// Runs up to `frames` (at most RUN_AHEAD_MOST_FRAMES) frames ahead of the machine the caller has
// kept, silent and not presented, and gives how many completed: fewer when an outside effect or
// the program's end stopped them. The caller puts the kept machine back after it.
int RunFramesAhead(int frames);
