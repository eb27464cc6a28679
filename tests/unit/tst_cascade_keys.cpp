/*
 * Checks how cascade keys are decoded from JSON, written to their cache form and searched by
 * country, and how the state around them is copied. The decoder takes the time of reading as an
 * argument, so the tests pass a fixed one and can compare whole values. Faulty input must end in a
 * DecodeError, not in a partly filled result.
 */
#include "core/models/json_decode.h"
#include "features/cascade/cascade_keys.h"
#include "features/cascade/cascade_state.h"

#include <QtTest>

using namespace lirano;

namespace {

Json J(const char *text) {
  return Json::parse(text);
}

// The 250 milliseconds make a loss of precision in the cache form visible.
const QDateTime readTime(QDate(2026, 5, 1), QTime(10, 30, 15, 250));

// Lists names in the order the object iterates them. The orders expected below are not
// alphabetical, so a JSON type that sorts its members would fail.
std::vector<std::string> keyOrder(const Json &object) {
  std::vector<std::string> out;
  for (auto it = object.begin(); it != object.end(); ++it)
    out.push_back(it.key());
  return out;
}

} // namespace

class TestCascadeKeys : public QObject {
  Q_OBJECT

private slots:
  void readsWithDefaults() {
    const CascadeKeys k = CascadeKeys::fromJson(
        J(R"({"device_id":"d1","countries":[{"country":"nl","relays":[{"relay_id":"r1",)"
          R"("relay_ip":"10.0.0.1","port":443.0,"connection_key":"vless:\/\/a"}]},)"
          R"({"country":"de","label":null,"emoji":"🇩🇪","relays":[]}]})"),
        readTime);
    QCOMPARE(k.deviceId, QStringLiteral("d1"));
    QCOMPARE(k.fetchedAt, readTime); // absent: the time of reading
    QCOMPARE(k.countries.size(), 2);
    // The label falls back to the country code both when it is absent, as for nl, and when it is
    // null, as for de. An absent emoji becomes an empty string.
    QCOMPARE(k.countries[0].label, QStringLiteral("nl"));
    QCOMPARE(k.countries[0].emoji, QString());
    QCOMPARE(k.countries[0].relays[0].port, 443);
    QCOMPARE(k.countries[1].label, QStringLiteral("de"));
    QCOMPARE(k.countries[1].emoji, QStringLiteral("🇩🇪"));
  }

  void fractionalPortIsTruncated() {
    const auto relay = CascadeRelay::fromJson(
        J(R"({"relay_id":"r","relay_ip":"1.2.3.4","port":8443.9,"connection_key":"vless:\/\/x"})"));
    // The fraction is cut off, not rounded: 8443.9 gives 8443, not 8444.
    QCOMPARE(relay.port, 8443);
  }

  void requiredMembers_data() {
    QTest::addColumn<QString>("json");
    QTest::newRow("no device_id") << R"({"countries":[]})";
    QTest::newRow("countries not a list") << R"({"device_id":"d","countries":{}})";
    QTest::newRow("no countries") << R"({"device_id":"d"})";
    QTest::newRow("country without code") << R"({"device_id":"d","countries":[{"relays":[]}]})";
    QTest::newRow("relays missing") << R"({"device_id":"d","countries":[{"country":"nl"}]})";
    QTest::newRow("port as text")
        << R"({"device_id":"d","countries":[{"country":"nl","relays":[{"relay_id":"r",)"
           R"("relay_ip":"i","port":"443","connection_key":"k"}]}]})";
    // 1e20 is a valid JSON number but fits no integer type used for a port. Converting such a
    // double is undefined in C++, so the range has to be checked before the cast.
    QTest::newRow("port out of range")
        << R"({"device_id":"d","countries":[{"country":"nl","relays":[{"relay_id":"r",)"
           R"("relay_ip":"i","port":1e20,"connection_key":"k"}]}]})";
    // One incomplete relay rejects the whole document; it is not left out of the list.
    QTest::newRow("key missing")
        << R"({"device_id":"d","countries":[{"country":"nl","relays":[{"relay_id":"r",)"
           R"("relay_ip":"i","port":1}]}]})";
    // Only an absent fetched_at falls back to the time of reading. One that is present but
    // unreadable is an error.
    QTest::newRow("bad fetched_at") << R"({"device_id":"d","countries":[],"fetched_at":"вчера"})";
  }
  void requiredMembers() {
    QFETCH(QString, json);
    QVERIFY_THROWS_EXCEPTION(DecodeError,
                             CascadeKeys::fromJson(J(json.toUtf8().constData()), readTime));
  }

  // The cache form has its members in the fixed order and reads back equal.
  void cacheFormOrderAndRoundTrip() {
    CascadeKeys k;
    k.deviceId = QStringLiteral("dev");
    k.fetchedAt = readTime;
    k.countries = {CascadeCountry{QStringLiteral("fi"),
                                  QStringLiteral("Финляндия"),
                                  QString(),
                                  {CascadeRelay{QStringLiteral("r1"), QStringLiteral("10.1.1.1"),
                                                443, QStringLiteral("vless://k1")}}}};
    const Json j = k.toJson();
    QCOMPARE(keyOrder(j), (std::vector<std::string>{"device_id", "countries", "fetched_at"}));
    // The emoji is empty in this country, yet its member is still written.
    QCOMPARE(keyOrder(j["countries"][0]),
             (std::vector<std::string>{"country", "label", "emoji", "relays"}));
    QCOMPARE(keyOrder(j["countries"][0]["relays"][0]),
             (std::vector<std::string>{"relay_id", "relay_ip", "port", "connection_key"}));
    // The text carries no zone or offset, and the milliseconds are written out.
    QCOMPARE(fromStd(j["fetched_at"].get<std::string>()),
             QStringLiteral("2026-05-01T10:30:15.250"));
    // Read back (also after a trip through text) at another time: equal, fetched time kept.
    const auto text = parseJson(dumpJson(j));
    // If the time passed in replaced the stored one, fetchedAt would be three days off and the
    // comparison would fail.
    QCOMPARE(CascadeKeys::fromJson(*text, readTime.addDays(3)), k);
  }

  void findCountry() {
    const CascadeKeys k = CascadeKeys::fromJson(
        J(R"({"device_id":"d","countries":[{"country":"nl","relays":[]},{"country":"de","relays":[]}]})"),
        readTime);
    QCOMPARE(k.findCountry(QStringLiteral("de"))->country, QStringLiteral("de"));
    // A code that is not in the list, "auto" included, yields the first country, so the order of
    // the list decides the fallback.
    QCOMPARE(k.findCountry(QStringLiteral("auto"))->country, QStringLiteral("nl"));
    QCOMPARE(k.findCountry(QStringLiteral("xx"))->country, QStringLiteral("nl"));
    QCOMPARE(k.findCountry(QStringLiteral("DE"))->country, QStringLiteral("nl")); // exact match
    CascadeKeys empty = k;
    empty.countries.clear();
    // With no countries there is nothing to fall back to and the result is null, so callers must
    // test it before use.
    QVERIFY(!empty.findCountry(QStringLiteral("nl")));
  }

  void stateCopyWith() {
    CascadeState s;
    s.keys = CascadeKeys{QStringLiteral("d"), {}, readTime};
    s.error = QStringLiteral("старая ошибка");
    // Here an error that is not given is kept, unlike in AuthState::copyWith. That is why removing
    // one takes the separate clearError flag.
    QCOMPARE(s.copyWith(), s);
    const CascadeState loading = s.copyWith({.isLoading = true, .clearError = true});
    QVERIFY(loading.isLoading);
    QVERIFY(!loading.error);
    QCOMPARE(loading.keys, s.keys);
    // clearError wins over a given error.
    QVERIFY(!s.copyWith({.error = QStringLiteral("x"), .clearError = true}).error);
    QCOMPARE(s.copyWith({.error = QStringLiteral("новая")}).error,
             std::optional<QString>(QStringLiteral("новая")));
  }
};

QTEST_GUILESS_MAIN(TestCascadeKeys)
#include "tst_cascade_keys.moc"
