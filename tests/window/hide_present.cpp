// Loaded into a program under test (LD_PRELOAD): the X server's Present extension looks absent
// to it, as on a server without one. Xvfb always has the extension, and cannot be started
// without it.

#include <dlfcn.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <cstring>

extern "C" const xcb_query_extension_reply_t* xcb_get_extension_data(xcb_connection_t* connection,
                                                                     xcb_extension_t* extension) {
  using Lookup = const xcb_query_extension_reply_t* (*)(xcb_connection_t*, xcb_extension_t*);
  static const auto real = reinterpret_cast<Lookup>(dlsym(RTLD_NEXT, "xcb_get_extension_data"));
  static const xcb_query_extension_reply_t absent{};
  if (extension != nullptr && std::strcmp(extension->name, "Present") == 0) {
    return &absent;
  }
  return real(connection, extension);
}
