// Stand-in until the network kit exists: every inet native ends the run as
// a missing table entry would, and there are no sockets to close.
#include "sedona/natives.h"

SVM_NATIVES_INET(SVM_UNBUILT)

void svmInetReset(SvmContext*) {}
