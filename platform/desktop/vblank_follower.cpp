#include "platform/desktop/presenter.h"

// The presenter's copies following the display's vertical blank while the game waits for the
// retrace: the vblank answers the wait, after the copy of the rows drawn before it.

namespace {

void watchNextVblank(Presenter& p) {
  if (askNextVblank(*p.x11)) {
    noteWatching(presenterRetraceGate());
  } else {
    stopVblankWatch(p);
  }
}

// A vblank has come: with a wait asked, the marked rows are copied, the wait answered and the
// next vblank watched for; with none, the game has stopped waiting and the own cycle resumes.
void meetVblank(Presenter& p, uint64_t msc) {
  RetraceGate& gate = presenterRetraceGate();
  if (!retraceWanted(gate)) {
    p.nextCycle = PresenterClock::now() + presenterCycle;
    return;
  }
  Frame frame = takeFrame(p);
  answerRetrace(gate, msc);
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
  uint64_t msc = 0;
  switch (presenterWatches(gate) ? takeVblankNews(*p.x11, msc) : VblankNews::Quiet) {
    case VblankNews::Failed:
      stopVblankWatch(p);
      return;
    case VblankNews::Came:
      meetVblank(p, msc);
      break;
    case VblankNews::Quiet:
      break;
  }
  if (p.vblankClock && retraceAskedUnwatched(gate)) {
    watchNextVblank(p);
  }
}
