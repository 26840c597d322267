#pragma once

// Until the display layer calls the platform record's hooks itself (see web_presenter.cpp),
// the program's entry wires the web record in through the display layer's older routes.

#include <cstdint>

// Puts the web presenter, its pause and its clock in force. Called first in main.
void wireWebPlatform();

// The record's clock and pause, for those routes.
int64_t webPlatformClock();
void webPlatformPause(int32_t ms);
