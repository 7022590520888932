/// @file
/// @brief The mark on the SDK's public classes: what libpluginsdk.so exports.
/// Everything else in the library is hidden, so a plug-in depends on these declarations and on
/// nothing of the host behind them.
#pragma once

/// Exports a class or function of the SDK library (it is the library's ABI).
#define PLUGINSDK_API __attribute__((visibility("default")))
