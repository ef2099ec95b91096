#include "pellisk.h"

namespace velmora::pellisk {

void http_helpers(Functions&) {}

}  // namespace velmora::pellisk
