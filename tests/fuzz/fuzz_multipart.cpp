// The reference backend's multipart/form-data reader. Input: the Content-Type header value, a
// line break, then the body. Every part it gives is a piece of the body.

#include "fuzz_support.h"
#include "multipart.h"

using namespace lirano;

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  fuzz::quietLogging();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
  const qsizetype split = input.indexOf('\n');
  const QByteArray contentType = split < 0 ? input : input.left(split);
  const QByteArray body = split < 0 ? QByteArray() : input.mid(split + 1);
  const auto parts = dev::parseMultipart(contentType, body);
  if (!parts)
    return 0;
  qsizetype total = 0;
  for (const auto &part : *parts) {
    LIRANO_FUZZ_CHECK(part.data.isEmpty() || body.contains(part.data), part.data.toStdString());
    total += part.data.size();
  }
  LIRANO_FUZZ_CHECK(total <= body.size(), std::to_string(total));
  return 0;
}
