// The joint section.
#include "app/properties.h"

namespace palvex {

void joint_fields_ui(App&, JointId, Joint&, std::vector<Command>&) {}

}  // namespace palvex
