#include "pellisk.h"

namespace velmora::pellisk {

void mseq_helpers(Functions&) {}

}  // namespace velmora::pellisk
