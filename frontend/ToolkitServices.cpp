// The driver-core services that the toolkit uses through gui/FrontEndHooks.h.
#include "gui/FrontEndHooks.h"
#include "post/ImageDecoders.h"
#include "post/PostFlowRun.h"

GUI_DECODE_BMP gGuiDecodeBmp = DecodeBmp;
GUI_READ_FV_RAW_SECTION gGuiReadFvRawSection = ReadFvRawSection;
