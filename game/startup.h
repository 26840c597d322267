#pragma once

#include <cstdint>

#include "game/edition.h"

#include <string>

// Answers to the two questions given before they are asked (from the command line). Each
// is typed into the key queue, followed by Enter, as the question comes up, so the screen
// and a recording show it as if the player had typed it. Empty: the player answers.
struct StartAnswers {
  std::string playfield;   // "Spielfeld 1 - 4 ? "
  std::string demoOrGame;  // "0 = Demo, 1 = Spiel ? "
};

// Runs the whole program for the edition; it ends the process with the exit status.
[[noreturn]] void runGame(const Edition& chosen, const StartAnswers& answers = {});
