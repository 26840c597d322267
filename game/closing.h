#pragma once

// The end of a run: "E N D E . . ." and black outlines closing in from the screen edges, one
// per retrace, until the whole screen is black.
void closingSequence();
