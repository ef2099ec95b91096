#include "pellisk.h"

namespace velmora::pellisk {

void version_helpers(Functions&) {}

}  // namespace velmora::pellisk
