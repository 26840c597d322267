#pragma once

// The main loop: one pass per frame until Escape or the end time.
void frameLoop(double endTime);
