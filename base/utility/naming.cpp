#include "pellisk.h"

namespace velmora::pellisk {

void naming_helpers(Functions&) {}

}  // namespace velmora::pellisk
