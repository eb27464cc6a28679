#pragma once

// Checks for test helpers that return whether they got through: a failed check is recorded
// against the running test (file and line of the check) and the helper returns false, so the
// caller's QVERIFY(helper(...)) ends the test there instead of running on.

#include <QtTest>

#define VERIFY_OR_FALSE(statement)                                                                 \
  do {                                                                                             \
    if (!QTest::qVerify(static_cast<bool>(statement), #statement, "", __FILE__, __LINE__))         \
      return false;                                                                                \
  } while (false)

#define COMPARE_OR_FALSE(actual, expected)                                                         \
  do {                                                                                             \
    if (!QTest::qCompare(actual, expected, #actual, #expected, __FILE__, __LINE__))                \
      return false;                                                                                \
  } while (false)

#define VERIFY2_OR_FALSE(statement, description)                                                   \
  do {                                                                                             \
    if (!QTest::qVerify(static_cast<bool>(statement), #statement, description, __FILE__,           \
                        __LINE__))                                                                 \
      return false;                                                                                \
  } while (false)

// QTRY_VERIFY and QTRY_COMPARE for such helpers (the same five seconds).
#define TRY_VERIFY_OR_FALSE(statement)                                                             \
  do {                                                                                             \
    static_cast<void>(QTest::qWaitFor([&] { return static_cast<bool>(statement); }));              \
    VERIFY_OR_FALSE(statement);                                                                    \
  } while (false)

#define TRY_COMPARE_OR_FALSE(actual, expected)                                                     \
  do {                                                                                             \
    static_cast<void>(QTest::qWaitFor([&] { return (actual) == (expected); }));                    \
    COMPARE_OR_FALSE(actual, expected);                                                            \
  } while (false)

// QTRY_VERIFY2 and QTRY_VERIFY2_WITH_TIMEOUT for such helpers.
#define TRY_VERIFY2_OR_FALSE_WITH_TIMEOUT(statement, description, timeoutMs)                       \
  do {                                                                                             \
    static_cast<void>(QTest::qWaitFor([&] { return static_cast<bool>(statement); }, timeoutMs));   \
    VERIFY2_OR_FALSE(statement, description);                                                      \
  } while (false)

#define TRY_VERIFY2_OR_FALSE(statement, description)                                               \
  TRY_VERIFY2_OR_FALSE_WITH_TIMEOUT(statement, description, 5000)
