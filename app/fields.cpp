// Committed text and number fields and the pose editor.
#include "app/fields.h"

namespace palvex {


}  // namespace palvex
