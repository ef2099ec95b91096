#include "pellisk.h"

namespace velmora::pellisk {

void dict_helpers(Functions&) {}

}  // namespace velmora::pellisk
