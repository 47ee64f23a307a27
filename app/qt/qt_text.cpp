/*
 * Carries texts between GBK and QString through UTF-16, with one converter call each way.
 */
#include "app/qt/qt_text.h"

#include <string_view>

#include "text/charset.h"

namespace velmora::qt {

QString ToQString(std::string_view gbk) {
  const std::u16string utf16 = GbkToUtf16(gbk);
  return QString::fromUtf16(utf16.data(), static_cast<qsizetype>(utf16.size()));
}

Text ToText(const QString& string) {
  const QStringView view(string);
  // Sizes count UTF-16 units on both sides.
  return Utf16ToGbk(std::u16string_view(view.utf16(), static_cast<std::size_t>(view.size())));
}

}  // namespace velmora::qt
