// KEEPWISE_EXPORT marks the API that programs use: the classes, functions and
// variables of the public headers. The libraries are compiled with hidden
// symbols, so a shared Keepwise library exports what carries the mark and
// nothing else, and its internals stay free to change between versions. In a
// static library the mark changes nothing.
#pragma once

#if defined(__GNUC__) || defined(__clang__)
#define KEEPWISE_EXPORT __attribute__((visibility("default")))
#else
#define KEEPWISE_EXPORT
#endif
