#pragma once

// Puts in force the platform in force with pauses that return at once, for a replay without
// a window: nothing waits for the time the recorded run took.
void usePlatformWithoutPauses();
