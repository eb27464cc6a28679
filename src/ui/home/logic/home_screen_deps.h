#pragma once

namespace lirano {

class HomeSource;

// What the home screen works with: its controllers as one source (the session comes from the
// screens' SessionSource).
struct HomeScreenDeps {
  HomeSource &source;
};

} // namespace lirano
