// The application that hosts the library: message boxes, progress messages to
// its main window, the wait cursor and its string resources. The library never
// talks to a user or a window directly; it asks the current host.
#ifndef QX_PLATFORM_HOST_H_
#define QX_PLATFORM_HOST_H_

#include <cstdint>
#include <string>

namespace qx {

struct DocTemplate;
class View;

class Host {
 public:
  virtual ~Host();
  // A modal box with an OK button only; returns when the user has closed it.
  virtual void ShowMessage(const std::string& text, const std::string& caption);
  // A message sent (synchronously) to the application's main window.
  virtual void SendProgress(uint32_t message, uint32_t wParam, uint32_t lParam);
  virtual void BeginWaitCursor();
  virtual void EndWaitCursor();
  virtual void RestoreWaitCursor();
  // The application's string resource with this number; "" when there is none.
  virtual std::string LoadText(uint32_t id);

  // Views (see qx/platform/view.h). The defaults suit a host without
  // windows: views live in their documents only.
  //
  // Registers a kind of view with the application; called once per kind and
  // process. The template lives as long as the process.
  virtual void AddDocTemplate(const DocTemplate& docTemplate);
  // Opens a frame for view, which its document already holds and which is
  // ready to show, and makes it visible; the frame uses the template's menu.
  // Returns 1, or 0 when no frame could be created (the caller then drops
  // the view).
  virtual int OpenViewFrame(View& view, const DocTemplate& docTemplate);
  // Brings the frame of a view that is open already to the front.
  virtual void ActivateViewFrame(View& view);
};

// The host in effect: this thread's innermost ScopedThreadHost, else the one
// SetHost installed, else a default host that writes messages to standard
// error, ignores progress and the cursor and knows no texts.
Host& CurrentHost();
// Installs host (nullptr: the default) and returns the previous one. The
// library does not own the host; it must outlive its installation.
Host* SetHost(Host* host);

// Makes CurrentHost() return host on this thread only, for as long as it
// lives; other threads keep theirs. Scopes nest: the destructor brings back
// the one in effect before. Lets code that runs on many threads at once (the
// codec layer) hear the library without installing a process-wide host.
// Must be destroyed on the thread that made it; host must outlive it.
class ScopedThreadHost {
 public:
  explicit ScopedThreadHost(Host& host);
  ~ScopedThreadHost();
  ScopedThreadHost(const ScopedThreadHost&) = delete;
  ScopedThreadHost& operator=(const ScopedThreadHost&) = delete;

 private:
  Host* previous_;
};

// Shows a message box through the current host (empty caption unless named).
void MessageBox(const std::string& text, const std::string& caption = std::string());
// Sends a progress message unless its id is 0 (0 means "suppressed").
void SendProgress(uint32_t message, uint32_t wParam, uint32_t lParam);
// The same, then restores the wait cursor, which the application's handling
// of the message may have replaced: how packers and unpackers report a step.
void SendProgressUnderWaitCursor(uint32_t message, uint32_t wParam, uint32_t lParam);

// Holds the wait cursor for a scope: begun on construction, ended on
// destruction, so every path out of an operation (a throw included) ends it.
class WaitCursor {
 public:
  WaitCursor() { CurrentHost().BeginWaitCursor(); }
  ~WaitCursor() { CurrentHost().EndWaitCursor(); }
  void Restore() { CurrentHost().RestoreWaitCursor(); }
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;
};

}  // namespace qx

#endif  // QX_PLATFORM_HOST_H_
