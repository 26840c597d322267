#pragma once

// The one input both programs give their game for a frame, made from the host's and the
// joiner's inputs of that frame. Both sides merge the same two values the same way, so both
// games see the same input.

#include "platform/frame_input.h"

// The host plays the left bat, the joiner the right one; each may steer with W, A, S, D or
// the arrows of its own keyboard, in the key's direction. Everything else comes from the
// host: its typed keys, its other held keys, its timer reading (so the time limit and the
// pauses agree) and its focus. Of the joiner's input only its bat keys and Escape (typed or
// held) are taken, so a joiner can steer nothing but its own bat and end the game.
// The merged keys suit two-player play: the left bat's keys as W, A, S, D, the right bat's
// as the arrows.
FrameInput mergeInputs(const FrameInput& host, const FrameInput& joiner);
