#pragma once

// Everything between two rallies: the point is counted and announced, the score shown, the
// ball placed for the serve, the bats walked home, and after a still second the serve sounds.
// The same cycle opens the game with the demo/game question.

#include <cstdint>

enum class PointKind : int32_t {
  Opening = 0,      // the first cycle, from start-up; the left bat serves
  RightScored = 1,  // the ball went out past the left edge; the right bat serves
  LeftScored = 2,   // the ball went out past the right edge; the left bat serves
};

void pointCycle(PointKind kind);

// Rewrites the score line and redraws the dashed centre line across it.
void showScore();
