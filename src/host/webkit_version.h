#pragma once
// WebKitGTK version checks live here and nowhere else.
#include <webkit2/webkit2.h>

#if !WEBKIT_CHECK_VERSION(2, 40, 0)
#error "WebKitGTK 2.40 or newer is needed (request bodies of custom schemes, evaluate_javascript)"
#endif
