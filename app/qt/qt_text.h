// The one place where texts cross between the program's GBK `Text` values and
// the UTF-16 strings Qt shows. Both directions go through the platform's GBK
// converter (text/charset.h).
#pragma once

#include <QString>
#include <string_view>

#include "text/text.h"

namespace velmora::qt {

// Invalid GBK sequences show as U+FFFD.
QString ToQString(std::string_view gbk);
inline QString ToQString(const Text& text) { return ToQString(text.view()); }
// Characters GBK cannot hold become "?".
Text ToText(const QString& string);

// A text of the window's description (app/window_layout.h), which is UTF-8.
inline QString FromLayout(std::string_view utf8) {
  return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

}  // namespace velmora::qt
