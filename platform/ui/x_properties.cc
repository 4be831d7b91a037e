/*
 * Asks the X server for a window property by its atom, copies the items into the caller's array
 * and frees Xlib's buffer.
 */
#include <keepwise/platform/ui/x_properties.h>

namespace keepwise::platform {

Atom AtomNamed(const char* name) { return XInternAtom(fl_display, name, False); }

int ReadLongs(Window window, const char* name, Atom type, long* items, int count, long first) {
  Atom actualType = 0;
  int format = 0;
  unsigned long read = 0, left = 0;
  unsigned char* data = nullptr;
  int status = XGetWindowProperty(fl_display, window, AtomNamed(name), first, count, False, type, &actualType,
                                  &format, &read, &left, &data);
  int got = 0;
  if (status == Success && data && format == 32) {
    // Xlib hands 32-bit items over as longs, whatever the size of a long.
    const long* values = reinterpret_cast<const long*>(data);
    // Fewer items than asked may arrive: with count 4 and read 2, this fills items[0] and items[1]
    // and returns 2.
    for (; got < static_cast<int>(read) && got < count; ++got) items[got] = values[got];
  }
  if (data) XFree(data);
  return got;
}

}  // namespace keepwise::platform
