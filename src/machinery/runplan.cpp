/*
 * Passes on planfor()'s plan unchanged, with `expected` still 0 until opened().
 */
#include "machinery/speedplan.h"

namespace drombix {

SpeedPlan planrun(const RunShape& shape) { return planfor(shape); }

}  // namespace drombix
