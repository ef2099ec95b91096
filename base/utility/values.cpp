#include "pellisk.h"

namespace velmora::pellisk {

void value_helpers(Functions&) {}

}  // namespace velmora::pellisk
