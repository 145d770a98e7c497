// The library's only exception. It is allocated with new and thrown as a
// pointer with code 0; the catcher owns it and calls Delete():
//   catch (CqxMevException* e) { ...; e->Delete(); }
#ifndef QX_IMAGE_MEV_EXCEPTION_H_
#define QX_IMAGE_MEV_EXCEPTION_H_

#include <cstdint>
#include <string>

#include "qx/platform/exception.h"

class CqxMevException : public qx::Exception {
  QX_DECLARE_RUNTIME_CLASS(CqxMevException)
 public:
  CqxMevException(std::string message, uint32_t code);
  ~CqxMevException() override;

  std::string GetMessage() const { return m_message; }
  // Every throw of the library passes 0.
  uint32_t GetCode() const { return m_code; }
  // Empty message, null buffer or max 0: returns 0 and writes nothing.
  // Otherwise copies min(max - 1, length) characters and a zero byte, returns
  // 1. helpContext is never written.
  int GetErrorMessage(char* buffer, uint32_t max, uint32_t* helpContext = nullptr) override;

  // Allocates an exception with this message and code 0 and throws it.
  [[noreturn]] static void Throw(std::string message);

 private:
  std::string m_message;
  uint32_t m_code;
};

#endif  // QX_IMAGE_MEV_EXCEPTION_H_
