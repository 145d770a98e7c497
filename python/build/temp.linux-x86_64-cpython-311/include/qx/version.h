// The version of the library, written into the build tree from the version
// of the CMake project, and installed with the public headers.
#ifndef QX_VERSION_H_
#define QX_VERSION_H_

#define QX_VERSION_MAJOR 0
#define QX_VERSION_MINOR 2
#define QX_VERSION_PATCH 0
// "major.minor.patch"
#define QX_VERSION "0.2.0"

#endif  // QX_VERSION_H_
