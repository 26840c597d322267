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

// A vblank has come: with a wait asked, the marked rows are copied, the wait answered and the
// next vblank watched for; with none, the game has stopped waiting, and what it draws is shown
// as the thread wakes.
void meetVblank(Presenter& p, const VblankTold& told) {
  RetraceGate& gate = presenterRetraceGate();
  int64_t cameNs = vblankTimeFromUst(told.ustUs, steadyClockNs());
  if (!retraceWanted(gate, told.msc, cameNs)) {
    return;
  }
  Frame frame = takeFrame(p);
  answerRetrace(gate, told.msc);
  showFrame(p, frame);
  watchNextVblank(p);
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
  if (p.vblankClock && retraceAskedUnwatched(gate)) {
    watchNextVblank(p);
  }
}
