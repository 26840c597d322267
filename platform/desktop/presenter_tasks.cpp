#include "platform/desktop/message_box.h"
#include "platform/desktop/presenter.h"

// Work the game's thread hands to the presenter thread, which owns the window and the game
// controllers: the title, the mouse pointer, the controllers' rumble and the error box.

namespace {

constexpr auto requestTimeout = std::chrono::seconds(2);

// Queues a task and rouses the thread; the caller holds p.mutex and waits for the ticket.
uint64_t postTask(Presenter& p, PresenterTask task) {
  p.requests.tasks.push_back(std::move(task));
  rouse(p.wake);
  return ++p.requests.posted;
}

}  // namespace

void carryOutRequests(Presenter& p) {
  Requests now;
  {
    std::lock_guard lock(p.mutex);
    if (p.requests.tasks.empty()) {
      return;
    }
    now.tasks.swap(p.requests.tasks);
    now.posted = p.requests.posted;
  }
  for (PresenterTask& task : now.tasks) {
    task(p);
  }
  std::lock_guard lock(p.mutex);
  p.requests.done = now.posted;
  p.changed.notify_all();
}

void runOnPresenter(PresenterTask task) {
  Presenter& p = thePresenter();
  std::unique_lock lock(p.mutex);
  uint64_t ticket = postTask(p, std::move(task));
  p.changed.wait_for(lock, requestTimeout,
                     [&] { return p.requests.done >= ticket || p.stopAsked || p.ended; });
}

void postToPresenter(PresenterTask task) {
  Presenter& p = thePresenter();
  std::lock_guard lock(p.mutex);
  if (!p.ended) {
    postTask(p, std::move(task));
  }
}

// The box is shown by the thread that made its window; the game's thread waits for as long
// as it is open. False when the presenter has no such window (any more).
bool showBoxOnPresenterThread(void* owner, const char* text, const char* caption) {
  Presenter& p = thePresenter();
  std::unique_lock lock(p.mutex);
  if (owner != shownWindow.load() || p.openState != OpenState::Open || p.ended) {
    return false;
  }
  uint64_t ticket =
      postTask(p, [text = std::string(text), caption = std::string(caption)](Presenter& shower) {
        showErrorBoxHere(shower.window, text.c_str(), caption.c_str());
      });
  p.changed.wait(lock, [&] { return p.requests.done >= ticket || p.ended; });
  return p.requests.done >= ticket;
}
