#pragma once

namespace lirano {

// Tests reach a class's private steps through a specialisation of this that the class
// befriends (`friend struct TestProbe<Class>;`); the program never specialises it.
template <class T> struct TestProbe;

} // namespace lirano
