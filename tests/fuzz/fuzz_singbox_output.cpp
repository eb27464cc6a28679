// The engine's output filter: what it keeps is whole lines of the chunk, and keeping is a
// property of the line (filtering the kept text again keeps all of it).

#include "core/vpn/singbox_output.h"
#include "fuzz_support.h"

#include <QSet>
#include <QStringList>

using namespace lirano;

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  fuzz::quietLogging();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const QString chunk = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
  const QString kept = singbox_output::healthLogText(chunk);
  if (kept.isEmpty())
    return 0;
  QSet<QString> lines;
  for (QString line : chunk.split(u'\n')) {
    while (line.endsWith(u'\r'))
      line.chop(1);
    lines.insert(line);
  }
  for (const QString &line : kept.split(u'\n'))
    LIRANO_FUZZ_CHECK(lines.contains(line), line.toStdString());
  LIRANO_FUZZ_CHECK(singbox_output::healthLogText(kept) == kept, kept.toStdString());
  return 0;
}
