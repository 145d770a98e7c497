#include "tools/qx/tool_input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace qx_tool {
namespace {

// Closes a file descriptor when it goes out of scope.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

bool ReadInputFile(const std::string& path, size_t maxBytes, std::string& out, std::string& error) {
  out.clear();
  // Without O_NONBLOCK, opening a FIFO would wait for a writer before the
  // check below could refuse it.
  const FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (fd.get() < 0) {
    error = std::string("cannot open: ") + std::strerror(errno);
    return false;
  }
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) {
    error = std::string("cannot read: ") + std::strerror(errno);
    return false;
  }
  if (!S_ISREG(info.st_mode)) {
    error = "not a regular file";
    return false;
  }
  // The size a file reports is not trusted (files under /proc report 0, a
  // file may grow while it is read): read until the end, at most one byte
  // more than the cap.
  const size_t chunk = 64 * 1024;
  while (out.size() <= maxBytes) {
    const size_t want = std::min(chunk, maxBytes + 1 - out.size());
    const size_t had = out.size();
    out.resize(had + want);
    const ssize_t got = ::read(fd.get(), &out[had], want);
    if (got < 0) {
      if (errno == EINTR) {
        out.resize(had);
        continue;
      }
      error = std::string("cannot read: ") + std::strerror(errno);
      out.clear();
      return false;
    }
    out.resize(had + static_cast<size_t>(got));
    if (got == 0) return true;
  }
  error = "larger than " + std::to_string(maxBytes) + " bytes";
  out.clear();
  return false;
}

std::string PrintableText(const std::string& text) {
  std::string printable;
  printable.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte < 0x20 && byte != '\t') || byte == 0x7F) {
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
      printable += escaped;
    } else {
      printable += c;
    }
  }
  return printable;
}

std::string UserMessage(const std::string& text) {
  static const struct {
    const char* internal;
    const char* user;
  } kNames[] = {{"cpROStart", "cp_ro_start"},
                {"absBlkID", "block id"},
                {"mevCpLayoutStdVersion", "standard version"}};
  std::string collapsed;
  collapsed.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const size_t end = text.find_first_not_of(" \t", i);
    const size_t runEnd = end == std::string::npos ? text.size() : end;
    if (runEnd > i) {
      const bool tabbed = text.find('\t', i) < runEnd;
      collapsed += tabbed ? std::string(" ") : text.substr(i, runEnd - i);
      i = runEnd;
      continue;
    }
    collapsed += text[i];
    ++i;
  }
  for (const auto& name : kNames) {
    const std::string internal = name.internal;
    for (size_t at = collapsed.find(internal); at != std::string::npos;
         at = collapsed.find(internal, at)) {
      // Whole words only: a longer identifier is another name.
      const auto isWordChar = [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_';
      };
      const size_t after = at + internal.size();
      if ((at > 0 && isWordChar(collapsed[at - 1])) ||
          (after < collapsed.size() && isWordChar(collapsed[after]))) {
        at = after;
        continue;
      }
      collapsed.replace(at, internal.size(), name.user);
      at += std::strlen(name.user);
    }
  }
  return PrintableText(collapsed);
}

}  // namespace qx_tool
