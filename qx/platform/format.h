// printf-style formatting into a std::string. Messages are the system's own
// texts: every blank, tab and line feed of the format is kept.
#ifndef QX_PLATFORM_FORMAT_H_
#define QX_PLATFORM_FORMAT_H_

#include <string>

namespace qx {

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace qx

#endif  // QX_PLATFORM_FORMAT_H_
