#include "ZandrelExport.h"

// Tells the application that this library is one of its own modules.
extern "C" ZANDREL_API int MERVANE_ZOLT2_INTERNAL_Zandrel() { return 1; }
