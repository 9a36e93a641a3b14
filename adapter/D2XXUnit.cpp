#include "D2XXUnit.h"

namespace adapter {

D2XXUnit::D2XXUnit(FtDriver& driver, AdapterErrorPresenter presenter)
    : driver_(driver)
    , presenter_(std::move(presenter)) {}

} // namespace adapter
