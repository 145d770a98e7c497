// The whole platform layer in one include.
#ifndef QX_PLATFORM_PLATFORM_H_
#define QX_PLATFORM_PLATFORM_H_

#include "qx/platform/array.h"
#include "qx/platform/exception.h"
#include "qx/platform/format.h"
#include "qx/platform/host.h"
#include "qx/platform/list.h"
#include "qx/platform/map.h"
#include "qx/platform/module.h"
#include "qx/platform/object.h"
#include "qx/platform/tree_model.h"
#include "qx/platform/view.h"

#endif  // QX_PLATFORM_PLATFORM_H_
