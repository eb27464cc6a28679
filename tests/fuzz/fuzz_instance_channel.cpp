// The local control channel's line protocol: a received line decodes to an object or to
// nothing; what is sent is always exactly one line that decodes back to the same object, even
// when it carries text that is not UTF-8.

#include "core/platform/instance_channel.h"
#include "fuzz_support.h"

using namespace lirano;

namespace {

void checkSent(const Json &message) {
  const QByteArray sent = encodeChannelLine(message);
  LIRANO_FUZZ_CHECK(sent.endsWith('\n') && sent.count('\n') == 1, sent.toStdString());
  LIRANO_FUZZ_CHECK(decodeChannelLine(sent).has_value(), sent.toStdString());
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  fuzz::quietLogging();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
  if (const auto request = decodeChannelLine(bytes)) {
    LIRANO_FUZZ_CHECK(request->is_object(), request->dump());
    checkSent(*request);
    LIRANO_FUZZ_CHECK(decodeChannelLine(encodeChannelLine(*request)) == *request, request->dump());
  }
  // An answer that carries outside text as it stands (an error's words, a name).
  checkSent(Json{{"ok", false}, {"message", bytes.toStdString()}});
  return 0;
}
