#include "apps/editions.h"
#include "game/constants.h"

// Constant-initialized, so that a test's copy made at start-up never sees it unset.
constinit const Edition tabloEdition = {
    .startUp = StartUpOrder::Silent,
    .windowTitle = nullptr,
    .desktopName = TABLO_APP_ID_PREFIX ".tablo",
    .showsLogo = false,
    .setsTextGrid = false,
    .zeroKeepsStartMode = true,
    .demoPromptRow = demoPromptRowSilent,
    .batMargin = batMarginSilent,
    .sound = nullptr,
    .soundOrSilence = nullptr,
};
