#pragma once

// What the page's fingers steer in this run: the bats as the game has them now.

#include "platform/web/web_platform.h"

TouchField touchFieldOfGame();
