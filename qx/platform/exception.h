// Base of the library's exception. Exceptions are allocated with new and
// thrown as pointers; whoever catches one owns it and calls Delete().
#ifndef QX_PLATFORM_EXCEPTION_H_
#define QX_PLATFORM_EXCEPTION_H_

#include <cstdint>

#include "qx/platform/object.h"

namespace qx {

class Exception : public Object {
  QX_DECLARE_RUNTIME_CLASS(Exception)
 public:
  Exception() = default;
  ~Exception() override;
  // Copies the message into buffer (at most max bytes, zero byte included);
  // 1 when there was a message to copy, 0 otherwise.
  virtual int GetErrorMessage(char* buffer, uint32_t max, uint32_t* helpContext = nullptr);
  // Destroys an exception that was allocated with new.
  void Delete();

  Exception(const Exception&) = delete;
  Exception& operator=(const Exception&) = delete;
};

}  // namespace qx

#endif  // QX_PLATFORM_EXCEPTION_H_
