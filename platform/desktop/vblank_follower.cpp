#include "platform/desktop/presenter.h"
#include "platform/desktop/step_timing.h"

// The presenter's copies following the display's vertical blank while the game waits for the
// retrace: the vblank answers the wait, after the copy of the rows drawn before it.

namespace {

// Asks for the next vblank; the request goes out with the frame's puts in one write.
void watchNextVblank(Presenter& p) {
  askNextVblank(*p.x11);
  if (flushX11(*p.x11)) {
    noteWatching(presenterRetraceGate());
  } else {
    stopVblankWatch(p);
  }
}

// The marked rows copied, the wait answered with vblank `msc`, the rows put and the next
// vblank asked for.
void answerWithCopy(Presenter& p, uint64_t msc) {
  Frame frame = takeFrame(p);
  answerRetrace(presenterRetraceGate(), msc);
  showFrame(p, frame);
  watchNextVblank(p);
}

// A vblank has come: with a wait asked it is answered; with none, the game has stopped
// waiting (or is late), and what it draws is shown once it pauses or asks.
void meetVblank(Presenter& p, const VblankTold& told) {
  int64_t cameNs = vblankTimeFromUst(told.ustUs, steadyClockNs());
  if (retraceWanted(presenterRetraceGate(), told.msc, cameNs)) {
    answerWithCopy(p, told.msc);
  }
}

}  // namespace

void stopVblankWatch(Presenter& p) {
  p.vblankClock = false;
  closeGate(presenterRetraceGate());
  if (p.ownImage) {
    p.ownImage = false;
    detachPicture(p);
  }
}

void followRetrace(Presenter& p) {
  if (!p.vblankClock) {
    return;
  }
  RetraceGate& gate = presenterRetraceGate();
  if (p.vblankReady && presenterWatches(gate)) {
    p.vblankReady = false;
    VblankTold told;
    switch (takeVblankNews(*p.x11, told)) {
      case VblankNews::Failed:
        stopVblankWatch(p);
        return;
      case VblankNews::Came:
        meetVblank(p, told);
        break;
      case VblankNews::Quiet:
        break;
    }
  }
  if (!p.vblankClock) {
    return;
  }
  if (std::optional<uint64_t> late = retraceAskedLate(gate)) {
    answerWithCopy(p, *late);
  } else if (retraceAskedUnwatched(gate)) {
    watchNextVblank(p);
  }
}
