// The JSON readers of the wire records: any answer either decodes or fails with DecodeError
// (the one failure callers catch); a record that decodes is written back in a form that reads
// back the same.

#include "core/models/json_decode.h"
#include "core/models/models.h"
#include "fuzz_support.h"

using namespace lirano;

namespace {

template <typename F> void decodeOrRefuse(F decode) {
  try {
    decode();
  } catch (const DecodeError &) {
  }
}

template <typename T> void roundTrip(const Json &json) {
  std::optional<T> record;
  try {
    record = T::fromJson(json);
  } catch (const DecodeError &) {
    return;
  }
  const Json written = record->toJson();
  try {
    const T again = T::fromJson(written);
    LIRANO_FUZZ_CHECK(again.toJson() == written, written.dump());
  } catch (const DecodeError &e) {
    fuzz::fail("a record's own JSON reads back", std::string(e.what()) + "\n" + written.dump());
  }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  fuzz::quietLogging();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const auto json = parseJson(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
  if (!json)
    return 0;
  decodeOrRefuse([&] { AdminChatItem::fromJson(*json); });
  decodeOrRefuse([&] { AuthResponse::fromJson(*json); });
  decodeOrRefuse([&] { Device::fromJson(*json); });
  decodeOrRefuse([&] { NotificationItem::fromJson(*json); });
  decodeOrRefuse([&] { RegionInfo::fromJson(*json); });
  decodeOrRefuse([&] { StartupBundle::fromJson(*json); });
  decodeOrRefuse([&] { User::fromJson(*json); });
  decodeOrRefuse([&] { VpnKey::fromJson(*json, QDateTime::fromSecsSinceEpoch(1700000000)); });
  roundTrip<Plan>(*json);
  roundTrip<SupportMessage>(*json);
  roundTrip<VpnKey>(*json);
  return 0;
}
