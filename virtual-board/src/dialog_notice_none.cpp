// Builds without a toolkit (the 32-bit Linux one) have no box to show: the
// line on standard error says it all.
#include "dialog_notice.h"

namespace vb {

void noticeMissingDialog(const char*, int64_t, bool) {}

} // namespace vb
