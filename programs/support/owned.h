// SPDX-License-Identifier: MIT
// owned.h - what the programs own is released when it goes out of scope:
// a malloc'd buffer, and the library's values that a routine of its own
// releases (input_data and input_free, rom_scan_result and rom_scan_free,
// nes_image and release_image).
//
// owned<T, release> is a T, so that the library's functions fill it through
// a T* and the code reads its fields as before; it only adds the release at
// the end of its scope, on every path out; reset() releases it sooner, where
// a large buffer is done with before the next one is made. It cannot be copied: a copy would
// release the same buffer twice. A plain T copied out of it owns nothing.
#pragma once

#include <cstdlib>
#include <memory>

// Frees what malloc gave (null included).
struct free_deleter {
  void operator()(void* p) const noexcept { std::free(p); }
};

// A malloc'd buffer of T, freed with its owner.
template <typename T>
using malloc_ptr = std::unique_ptr<T, free_deleter>;

// REQUIRES: release(&value) is safe on a value-initialised T and on one the
// library has filled, and leaves nothing behind.
template <typename T, void (*release)(T*)>
struct owned : T {
  owned() : T() {}
  ~owned() { release(this); }
  void reset() { release(this); }
  owned(const owned&) = delete;
  owned& operator=(const owned&) = delete;
};
