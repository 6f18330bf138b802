// What the framework library exports: the facade and its interface classes carry default visibility; every
// other symbol of the library stays inside it.
#pragma once

#define MX_ENGINEEX_API __attribute__((visibility("default")))
