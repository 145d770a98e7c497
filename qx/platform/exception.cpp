/*
 * The base exception has no message: GetErrorMessage empties the buffer and returns 0; Delete
 * frees it.
 */
#include "qx/platform/exception.h"

namespace qx {

QX_IMPLEMENT_RUNTIME_CLASS(Exception, Object)

Exception::~Exception() = default;

int Exception::GetErrorMessage(char* buffer, uint32_t max, uint32_t*) {
  if (buffer != nullptr && max > 0) buffer[0] = '\0';
  return 0;
}

void Exception::Delete() { delete this; }

}  // namespace qx
