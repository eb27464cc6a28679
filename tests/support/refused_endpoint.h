#pragma once

#include <QString>

namespace lirano::test {

// A loopback address where nothing answers: "endpoint down". The port stays bound (never
// listening) for the rest of the test process, so a connection is refused at once and no other
// test running beside this one can be handed the same port for its own server.
QString refusedEndpoint();

} // namespace lirano::test
