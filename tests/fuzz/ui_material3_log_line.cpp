// One line for the log console: the parser always decides a level, shows a
// non-empty message for every line that is more than line feeds, and its tag
// collapsing is settled after one pass.

#include "fuzz/fuzz_check.h"
#include "ui_material3/log_line.h"

#include <array>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::array<QString, 8> kTags = {
      QStringLiteral("STEP"), QStringLiteral("ERR"), QStringLiteral("WARN"),  QStringLiteral("ok"),
      QStringLiteral("INFO"), QStringLiteral(""),    QStringLiteral("error"), QStringLiteral(" debug ")};
  if (size == 0) return 0;
  const QString& tag = kTags[data[0] % kTags.size()];
  const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1));

  QString stripped = text;
  while (stripped.endsWith(u'\n')) stripped.chop(1);
  const auto view = ui_material3::parse_log_line(tag, text);
  FUZZ_CHECK(view.has_value() == !stripped.isEmpty());
  if (view) {
    FUZZ_CHECK(!ui_material3::normalize_level(view->level).isEmpty());
    FUZZ_CHECK(view->level == ui_material3::normalize_level(view->level));
    FUZZ_CHECK(!view->message.isEmpty());
    FUZZ_CHECK(view->has_record || (view->timestamp.isEmpty() && view->context.isEmpty()));
    FUZZ_CHECK(!view->timestamp.contains(u']') && !view->context.contains(u']'));
    FUZZ_CHECK(view->has_record == ui_material3::extract_log_record(stripped).has_value());
  }
  const QString once = ui_material3::collapse_duplicate_level_tags(text);
  FUZZ_CHECK(once.size() <= text.size());
  FUZZ_CHECK(ui_material3::collapse_duplicate_level_tags(once) == once);
  return 0;
}
