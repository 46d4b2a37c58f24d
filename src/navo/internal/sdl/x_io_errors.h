// What happens when a connection to the X display breaks. Xlib has one I/O error handler for the
// whole process, and its default calls exit() on whatever thread met the error: exit's
// destructors then run on that thread against the broken display (SDL's shutdown asserts inside
// Xlib, a thread joined from itself aborts). This handler ends the process at once for the
// window's own connections, and lets connections of the back end's helper threads fail quietly.
#pragma once

struct _XDisplay;

namespace navo::sdl {

// Puts the handler in place; later calls do nothing. The back end calls it before SDL opens its
// display.
void InstallXIOErrorHandler();

// A connection whose I/O errors must not end the process: the handler returns for it, so Xlib
// goes on to the connection's own exit handler (XSetIOErrorExitHandler), which marks it lost.
void SurviveXIOErrors(_XDisplay* display);
// Forgets a connection before it is closed.
void ForgetXIOErrors(_XDisplay* display);

}  // namespace navo::sdl
