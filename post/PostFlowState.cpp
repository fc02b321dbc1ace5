#include "post/PostFlow.h"

UINT64 gPostStatus;
UINT64 gPostFlowDepth;
