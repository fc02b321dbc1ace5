// State of the POST flow shared with the engine and the front end.
#pragma once

#include "platform/Protocol/PostServices.h"

#define POST_STATUS_RUNNING POST_STATUS_INITIALISED

extern UINT64 gPostStatus;
extern UINT64 gPostFlowDepth;   // RunPostFlow calls in progress
