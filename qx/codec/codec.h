// The codec layer: what a radio programming application needs to read and
// write codeplugs by name, without the library's classes.
#ifndef QX_CODEC_CODEC_H_
#define QX_CODEC_CODEC_H_

#include "qx/codec/bytes.h"
#include "qx/codec/codeplug.h"
#include "qx/codec/csv.h"
#include "qx/codec/error.h"
#include "qx/codec/inspect.h"
#include "qx/codec/layout.h"
#include "qx/codec/lint.h"
#include "qx/codec/migrate.h"
#include "qx/codec/operations.h"
#include "qx/codec/value.h"

#endif  // QX_CODEC_CODEC_H_
