#include "support/testplan.h"

#include "machinery/speedplan.h"

namespace drombix {

namespace test {
bool readback = false;
}  // namespace test

// Stands in for the product's planrun (machinery/runplan.cpp), which a
// program linking this file does not take from the library.
SpeedPlan planrun(const RunShape& shape) {
    SpeedPlan plan = planfor(shape);
    if (test::readback) plan.live = false;
    return plan;
}

}  // namespace drombix
