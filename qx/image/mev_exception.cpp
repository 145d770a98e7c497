/*
 * Throw builds one of these exceptions with code 0 and throws the pointer. GetErrorMessage copies
 * its text, cut short if needed, into the caller's buffer.
 */
#include "qx/image/mev_exception.h"

#include <algorithm>
#include <cstring>
#include <utility>

QX_IMPLEMENT_RUNTIME_CLASS(CqxMevException, qx::Exception)

CqxMevException::CqxMevException(std::string message, uint32_t code)
    : m_message(std::move(message)), m_code(code) {}

CqxMevException::~CqxMevException() = default;

int CqxMevException::GetErrorMessage(char* buffer, uint32_t max, uint32_t*) {
  if (m_message.empty() || buffer == nullptr || max == 0) return 0;
  // max - 1 leaves room for the zero byte: max 4 and "abcdef" copy "abc".
  const size_t count = std::min<size_t>(max - 1, m_message.size());
  std::memcpy(buffer, m_message.data(), count);
  buffer[count] = '\0';
  return 1;
}

void CqxMevException::Throw(std::string message) {
  throw new CqxMevException(std::move(message), 0);
}
