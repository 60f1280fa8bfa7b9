// The window manager's close request, sent without a window manager: a WM_DELETE_WINDOW client
// message, which is what the close button of a decorated window delivers. xdotool's windowclose
// destroys the window instead, which no client can answer.
#pragma once

#include <string>

namespace palvex::testing {

// Sends the request to `window` on the X display `display` (":97"); false when libX11 cannot
// be loaded or the display opened.
bool send_close_request(const std::string& display, unsigned long window);

}  // namespace palvex::testing
