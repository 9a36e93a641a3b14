#include "iotst.h"

namespace adapter {

iotst::iotst(D2XXUnit& unit)
    : unit_(unit) {}

} // namespace adapter
