// The operation table each probe stores in its record: one function per family, so the slots a
// family fills are written in one place. A null slot is reported as "not supported" by the exported
// operations.
#pragma once

#include "kt.h"

namespace kt::device::probes {

// After each function: the slots it fills. In brackets: slots the family has but whose operation
// is not built yet, so they stay null.
KT_DEVICE_OPS Feature33Ops();                          // 12
KT_DEVICE_OPS AitOps(const KT_ITEM_DEF& record);       // 0, 1, 7, 8, 10, 12, 14; 19 from revision 40
KT_DEVICE_OPS MosartOps();                             // 1 (the non-"QX4" kind)
KT_DEVICE_OPS GamingArmOps(const KT_ITEM_DEF& record); // 8, 10, 12 (newer or older); [receiver: 0, 1, 3, 7]
KT_DEVICE_OPS GamingG4Ops();                           // 8, 10
KT_DEVICE_OPS Dar2801Ops(const KT_ITEM_DEF& record);   // 3, 4, 7, 12, 14, 15, 17, 19; 8, 10 for 12/13
// 16: 0, 10 [3, 7, 8]; 14/15: 0-2, 5, 6, 9, 10, 11, 12, 13 [3, 4, 7, 8, 16, 18] (9, 11 no-op)
KT_DEVICE_OPS Par2403Ops(const KT_ITEM_DEF& record);
KT_DEVICE_OPS BtFf31Ops();                             // 12
KT_DEVICE_OPS MuchipOps(const KT_ITEM_DEF& record);    // type 8: 1, 7

}  // namespace kt::device::probes
