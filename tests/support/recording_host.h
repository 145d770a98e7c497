// A qx::Host that records what the library asks of it, installed for the
// lifetime of the object. Tests check messages, progress, cursor and texts.
#ifndef QX_TESTS_SUPPORT_RECORDING_HOST_H_
#define QX_TESTS_SUPPORT_RECORDING_HOST_H_

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "qx/platform/host.h"

namespace qx_test {

// Stands in for the library's host: each hook only records its arguments or bumps a counter, and
// the public fields let tests read or preset them directly.
class RecordingHost : public qx::Host {
 public:
  struct Message {
    std::string text;
    std::string caption;
  };
  struct Progress {
    uint32_t message, wParam, lParam;
    // Lets tests compare whole progress vectors with EXPECT_EQ against a braced list of triples.
    bool operator==(const Progress& o) const {
      return message == o.message && wParam == o.wParam && lParam == o.lParam;
    }
  };

  // Installs this object as the host on construction and keeps what SetHost returns, which the
  // destructor hands back to SetHost; copying is deleted because a copy would restore that same
  // host a second time.
  RecordingHost() : previous_(qx::SetHost(this)) {}
  ~RecordingHost() override { qx::SetHost(previous_); }
  RecordingHost(const RecordingHost&) = delete;
  RecordingHost& operator=(const RecordingHost&) = delete;

  void ShowMessage(const std::string& text, const std::string& caption) override {
    messages.push_back({text, caption});
  }
  void SendProgress(uint32_t message, uint32_t wParam, uint32_t lParam) override {
    progress.push_back({message, wParam, lParam});
  }
  // cursorDepth goes up here and down in EndWaitCursor, so balanced calls leave it at 0, while
  // cursorBegun and cursorEnded count every call.
  void BeginWaitCursor() override {
    ++cursorBegun;
    ++cursorDepth;
  }
  void EndWaitCursor() override {
    ++cursorEnded;
    --cursorDepth;
  }
  void RestoreWaitCursor() override { ++cursorRestored; }
  // Every requested id is logged, even one missing from texts; a missing id answers an empty
  // string.
  std::string LoadText(uint32_t id) override {
    loaded.push_back(id);
    const auto it = texts.find(id);
    return it == texts.end() ? std::string() : it->second;
  }

  std::vector<std::string> MessageTexts() const {
    std::vector<std::string> out;
    for (const auto& m : messages) out.push_back(m.text);
    return out;
  }

  std::map<uint32_t, std::string> texts;  // the application's string resources
  std::vector<Message> messages;
  std::vector<Progress> progress;
  std::vector<uint32_t> loaded;
  int cursorBegun = 0, cursorEnded = 0, cursorRestored = 0, cursorDepth = 0;

 private:
  qx::Host* previous_;
};

}  // namespace qx_test

#endif  // QX_TESTS_SUPPORT_RECORDING_HOST_H_
