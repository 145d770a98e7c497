// Umbrella header: every public header of the library.
#ifndef QX_QX_H_
#define QX_QX_H_

#include "qx/platform/platform.h"

#include "qx/image/block_id.h"
#include "qx/image/checksum.h"
#include "qx/image/layout_options.h"
#include "qx/image/mev_exception.h"
#include "qx/image/mev_image.h"
#include "qx/image/string_resources.h"

#include "qx/layout/blk_space.h"
#include "qx/layout/block_fmt.h"
#include "qx/layout/block_layout.h"
#include "qx/layout/cp_layout.h"
#include "qx/layout/entry_desc_layout.h"
#include "qx/layout/entry_layout.h"
#include "qx/layout/field_layout.h"
#include "qx/layout/region_layout.h"

#include "qx/records/config_layout.h"
#include "qx/records/cp_config_info.h"
#include "qx/records/field.h"
#include "qx/records/type_control_block.h"
#include "qx/records/vector_block.h"

#include "qx/blocks/pk_block_map.h"
#include "qx/blocks/pk_entry.h"
#include "qx/blocks/pk_entry_description.h"
#include "qx/blocks/pk_one_dim_block.h"
#include "qx/blocks/pk_std_block.h"
#include "qx/blocks/pk_two_dim_block.h"
#include "qx/blocks/std_block.h"
#include "qx/blocks/up_entry.h"
#include "qx/blocks/up_entry_description.h"
#include "qx/blocks/up_one_dim_block.h"
#include "qx/blocks/up_std_block.h"
#include "qx/blocks/up_two_dim_block.h"

#include "qx/drivers/block_files.h"
#include "qx/drivers/exp_imp_info.h"
#include "qx/drivers/mev_pk.h"
#include "qx/drivers/mev_up.h"
#include "qx/drivers/up_block_map.h"

#include "qx/diagnostics/benchmark.h"
#include "qx/diagnostics/cp_layout_view.h"
#include "qx/diagnostics/module.h"
#include "qx/diagnostics/tree_render.h"

#endif  // QX_QX_H_
