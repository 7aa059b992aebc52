// The speed plan as the tests' programs follow it: the product's plan, but
// with every list read back from the cleaned text when `readback` is set,
// so that the two ways of building the lists can be held against each other.
#pragma once

namespace drombix::test {

/// Whether the run's lists are read back rather than built as the text is written.
extern bool readback;

}  // namespace drombix::test
