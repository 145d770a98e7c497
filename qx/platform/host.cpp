/*
 * Implements the default host, which writes messages to standard error and ignores everything
 * else, and chooses the host in effect. CurrentHost looks first at this thread's innermost scoped
 * host, then the process-wide one set by SetHost, then the static default; the free functions
 * route every message and progress report through it.
 */
#include "qx/platform/host.h"

#include <cstdio>

namespace qx {

Host::~Host() = default;

void Host::ShowMessage(const std::string& text, const std::string& caption) {
  if (caption.empty()) {
    std::fprintf(stderr, "%s\n", text.c_str());
  } else {
    // A caption prefixes the text, for example Error: Bad block.
    std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
  }
}

void Host::SendProgress(uint32_t, uint32_t, uint32_t) {}
void Host::BeginWaitCursor() {}
void Host::EndWaitCursor() {}
void Host::RestoreWaitCursor() {}
std::string Host::LoadText(uint32_t) { return std::string(); }
void Host::AddDocTemplate(const DocTemplate&) {}
int Host::OpenViewFrame(View&, const DocTemplate&) { return 1; }
void Host::ActivateViewFrame(View&) {}

namespace {
Host& DefaultHost() {
  static Host host;
  return host;
}
Host* g_host = nullptr;
}  // namespace

// The innermost ScopedThreadHost of this thread, or null.
static thread_local Host* t_host = nullptr;

Host& CurrentHost() {
  if (t_host != nullptr) return *t_host;
  return g_host ? *g_host : DefaultHost();
}

ScopedThreadHost::ScopedThreadHost(Host& host) : previous_(t_host) { t_host = &host; }
ScopedThreadHost::~ScopedThreadHost() { t_host = previous_; }

// Returns the previous process-wide host, so the caller can restore it with a second SetHost; a
// thread-scoped host still takes precedence.
Host* SetHost(Host* host) {
  Host* previous = g_host;
  g_host = host;
  return previous;
}

void MessageBox(const std::string& text, const std::string& caption) {
  CurrentHost().ShowMessage(text, caption);
}

void SendProgress(uint32_t message, uint32_t wParam, uint32_t lParam) {
  if (message != 0) CurrentHost().SendProgress(message, wParam, lParam);
}

void SendProgressUnderWaitCursor(uint32_t message, uint32_t wParam, uint32_t lParam) {
  SendProgress(message, wParam, lParam);
  CurrentHost().RestoreWaitCursor();
}

}  // namespace qx
