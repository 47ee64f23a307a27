// The character-set backend over ICU's converters. "GBK" is ICU's GBK converter
// (windows-936-2000), which is Windows code page 936. Converters are kept per
// thread and never shared between threads.
#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>

#include <cstring>
#include <map>
#include <memory>
#include <utility>

#include "text/charset.h"
#include "text/charset_backend.h"

namespace velmora {

namespace charset_backend {

namespace {

struct ConverterCloser {
  void operator()(UConverter* c) const { ucnv_close(c); }
};
using ConverterPtr = std::unique_ptr<UConverter, ConverterCloser>;

// ICU's own name of its GBK converter, to know GBK under its other names.
const std::string& GbkConverterName() {
  static const std::string name = [] {
    UErrorCode status = U_ZERO_ERROR;
    ConverterPtr gbk(ucnv_open("GBK", &status));
    const char* found = U_SUCCESS(status) ? ucnv_getName(gbk.get(), &status) : nullptr;
    return std::string(found && U_SUCCESS(status) ? found : "");
  }();
  return name;
}

// A character the target lacks, or a lone surrogate, becomes the substitute.
// ICU's own substitute callback skips the characters Unicode calls
// default-ignorable (a soft hyphen, zero-width and format characters, variation
// selectors) instead, so that a page of them alone would come back empty; the
// Windows functions write "?" for them as for any other.
void SubstituteEveryCharacter(const void*, UConverterFromUnicodeArgs* args, const UChar*, int32_t,
                              UChar32, UConverterCallbackReason reason, UErrorCode* status) {
  if (reason > UCNV_IRREGULAR) return;  // reset, close or clone: nothing to write
  *status = U_ZERO_ERROR;
  ucnv_cbFromUWriteSub(args, 0, status);
}

ConverterPtr OpenConverter(const char* name) {
  UErrorCode status = U_ZERO_ERROR;
  ConverterPtr converter(ucnv_open(name, &status));
  if (U_FAILURE(status)) return nullptr;
  ucnv_setSubstChars(converter.get(), "?", 1, &status);
  ucnv_setFromUCallBack(converter.get(), SubstituteEveryCharacter, nullptr, nullptr, nullptr,
                        &status);
  return converter;
}

}  // namespace

// One converter for each side of a conversion, since the same name may stand on
// both and a converter keeps state.
struct Charset {
  ConverterPtr source;
  ConverterPtr target;
  bool utf8 = false;
  bool gbk = false;
};

const Charset* FindCharset(const char* name) {
  thread_local std::map<std::string, Charset, std::less<>> charsets;
  auto it = charsets.find(std::string_view(name));
  if (it != charsets.end()) return &it->second;
  Charset charset{OpenConverter(name), OpenConverter(name)};
  if (!charset.source || !charset.target) return nullptr;
  UErrorCode status = U_ZERO_ERROR;
  const char* icuName = ucnv_getName(charset.source.get(), &status);
  charset.utf8 = ucnv_getType(charset.source.get()) == UCNV_UTF8;
  charset.gbk = U_SUCCESS(status) && !GbkConverterName().empty() && GbkConverterName() == icuName;
  return &charsets.emplace(name, std::move(charset)).first->second;
}

bool IsUtf8(const Charset& charset) { return charset.utf8; }
bool IsGbk(const Charset& charset) { return charset.gbk; }

// Straight from one converter to the other through a UTF-16 pivot buffer; `out`
// grows as needed. The input is flushed at its end.
bool AppendConverted(const Charset& from, const Charset& to, std::string_view data,
                     std::string& out) {
  UConverter* source = from.source.get();
  UConverter* target = to.target.get();
  ucnv_reset(source);
  ucnv_reset(target);
  const std::size_t start = out.size();
  out.resize(start + data.size() * 2 + 16);
  char* write = out.data() + start;
  const char* read = data.data();
  UErrorCode status = U_ZERO_ERROR;
  UChar pivot[4096];
  UChar* pivotSource = pivot;
  UChar* pivotTarget = pivot;
  for (;;) {
    status = U_ZERO_ERROR;
    ucnv_convertEx(target, source, &write, out.data() + out.size(), &read,
                   data.data() + data.size(), pivot, &pivotSource, &pivotTarget,
                   pivot + std::size(pivot), false, true, &status);
    if (status != U_BUFFER_OVERFLOW_ERROR) break;
    std::size_t written = static_cast<std::size_t>(write - out.data());
    out.resize(out.size() * 2);
    write = out.data() + written;
  }
  out.resize(U_FAILURE(status) ? start : static_cast<std::size_t>(write - out.data()));
  return U_SUCCESS(status);
}

}  // namespace charset_backend

namespace {

const charset_backend::Charset* Gbk() {
  thread_local const charset_backend::Charset* gbk = charset_backend::FindCharset("GBK");
  return gbk;
}

}  // namespace

std::u16string GbkToUtf16(std::string_view gbk, std::vector<std::int32_t>* offsets) {
  std::u16string out;
  const charset_backend::Charset* charset = Gbk();
  if (!charset || gbk.empty()) {
    if (offsets) offsets->clear();
    return out;
  }
  UConverter* converter = charset->source.get();
  ucnv_reset(converter);
  // A GBK byte gives at most one UTF-16 unit, so this size is always enough.
  out.resize(gbk.size());
  if (offsets) offsets->resize(gbk.size());
  UChar* target = out.data();
  const char* source = gbk.data();
  UErrorCode status = U_ZERO_ERROR;
  ucnv_toUnicode(converter, &target, out.data() + out.size(), &source, gbk.data() + gbk.size(),
                 offsets ? offsets->data() : nullptr, true, &status);
  std::size_t produced = static_cast<std::size_t>(target - out.data());
  out.resize(U_FAILURE(status) ? 0 : produced);
  if (offsets) offsets->resize(out.size());
  return out;
}

Text Utf16ToGbk(std::u16string_view utf16) {
  const charset_backend::Charset* charset = Gbk();
  if (!charset || utf16.empty()) return Text();
  UConverter* converter = charset->target.get();
  ucnv_reset(converter);
  std::string out(static_cast<std::size_t>(UCNV_GET_MAX_BYTES_FOR_STRING(
                      static_cast<int32_t>(utf16.size()), ucnv_getMaxCharSize(converter))),
                  '\0');
  UErrorCode status = U_ZERO_ERROR;
  int32_t length = ucnv_fromUChars(converter, out.data(), static_cast<int32_t>(out.size()),
                                   utf16.data(), static_cast<int32_t>(utf16.size()), &status);
  if (U_FAILURE(status)) return Text();
  out.resize(static_cast<std::size_t>(length));
  return Text(std::move(out));
}

}  // namespace velmora
