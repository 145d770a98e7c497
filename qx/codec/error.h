// The one error of the codec layer: what went wrong and where, with a message
// that already says both in the words the qx tool prints after "qx: ".
//
// Every codec function that can fail throws qx::Error (and std::bad_alloc
// when memory runs out); none reports a failure through a return value or
// through a host.
#ifndef QX_CODEC_ERROR_H_
#define QX_CODEC_ERROR_H_

#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>

namespace qx {

enum class ErrorKind {
  Usage,        // a call the layer cannot carry out as asked (no such block, index out of range)
  Document,     // a layout or data document that is not what its format says
  Image,        // an image that does not agree with its layout
  DoesNotFit,   // a database that its layout or packer cannot hold
  InputOutput,  // a file or folder that cannot be read or written
};

// Where an error was found; every member is optional ("" or -1: not known).
// Entries, lists and items count from 1, as the tool prints them.
struct ErrorPlace {
  std::string file;      // the document's or image's source name
  std::string jsonPath;  // "$.blocks.Channels.entries[2].alias"
  std::string block;
  long entry = -1;
  long list = -1;
  long item = -1;
  std::string field;
  int64_t imageOffset = -1;
};

class Error : public std::runtime_error {
 public:
  Error(ErrorKind kind, const std::string& message, ErrorPlace where = ErrorPlace())
      : std::runtime_error(message), kind_(kind), where_(std::move(where)) {}

  ErrorKind kind() const noexcept { return kind_; }
  const ErrorPlace& where() const noexcept { return where_; }

 private:
  ErrorKind kind_;
  ErrorPlace where_;
};

}  // namespace qx

#endif  // QX_CODEC_ERROR_H_
