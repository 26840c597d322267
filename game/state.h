#pragma once

// The records of the running game. There is one GameState for the whole run.

#include <cstdint>

struct Image;

struct Ball {
  float x = 0;  // centre
  float y = 0;
  float vx = 0;  // pixels per frame, positive to the right
  float vy = 0;  // pixels per frame, positive downward
  int32_t radius = 8;
  uint32_t colour = 0xFFFF00;
};

struct Bat {
  float x = 0;  // top-left corner
  float y = 0;
  int32_t width = 10;
  int32_t height = 80;
  uint32_t colour = 0xFF0000;
  int32_t score = 0;
  int32_t outerX = 0;  // home x, and the limit towards the bat's own side edge
  int32_t innerX = 0;  // limit towards the centre line
  int32_t homeY = 0;
};

struct GameState {
  int32_t screenWidth = 0;
  int32_t screenHeight = 0;
  // First the playfield answer, from the opening point on the demo/game answer (0 = demo).
  int32_t playMode = 0;
  int32_t centreX = 0;
  Image* logoImage = nullptr;  // only while the opening runs, and only where there is a logo
  float scale = 0;             // screenHeight / 200: the bats' vertical step per frame
  Ball ball;
  Bat rightBat;
  Bat leftBat;
  // A second player steers the right bat in game mode instead of the computer.
  bool twoPlayers = false;
};

extern GameState game;

void addScore(Bat& bat, int32_t points);
