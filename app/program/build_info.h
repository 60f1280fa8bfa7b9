// Where the program was built from: fixed at build time from the source's git checkout.
#pragma once

namespace palvex {

// The first seven hex digits of the commit, or "0000000" outside a git checkout.
extern const char BUILD_COMMIT[];
// The commit date as YYYY-MM-DD, or "0000-00-00" outside a git checkout.
extern const char BUILD_DATE[];

}  // namespace palvex
