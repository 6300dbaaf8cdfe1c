// The machine's names for the little-endian readers of guest byte images:
// the readers themselves live below both the CPU and the machine.
#pragma once

#include "common/byte_order.h"

namespace gba {

using corvane::le16;
using corvane::le32;
using corvane::le_bytes;

}  // namespace gba
