// Window properties as the X server holds them, read the one way every
// module that asks the server about windows and the screen needs: by name,
// as 32-bit items (CARDINAL, WINDOW, ATOM), on FLTK's display connection.
#pragma once

#include <FL/x.H>

namespace keepwise::platform {

Atom AtomNamed(const char* name);

// Reads up to `count` 32-bit items of property `name` of `window`, from item
// `first` on, when the property has type `type`; returns how many it read (0
// when the property is missing, of another type or not 32-bit).
int ReadLongs(Window window, const char* name, Atom type, long* items, int count, long first = 0);

}  // namespace keepwise::platform
