// Links libpluginsdk.so to the host's state: from then on every SDK wrapper of every plug-in in
// the process calls the host's table (sdk_calls.cpp). Linking again is harmless.
#pragma once

#include "trendora/host/result.h"

namespace trendora::host {

// Fails when the library loaded with the program was built for another host.
Result<> LinkSdk();

}  // namespace trendora::host
