#include "fetch/fetch_page.h"

#include <curl/curl.h>

#include <mutex>
#include <new>
#include <string>

#include "fetch/request.h"
#include "fetch/transfer.h"

namespace velmora {

void InitializeFetch() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

namespace {

Text Fetch(const Text& url, const FetchOptions& options) {
  using namespace fetch_internal;
  InitializeFetch();
  if (!TransferAvailable()) return Text();

  // Omitted in/out and out arguments act as private variables.
  Text ownCookiesOut, ownExtraHeaders, ownLocation, ownHeaders;
  Bytes ownPostBytes;
  Text& cookiesOut = options.cookiesOut ? *options.cookiesOut : ownCookiesOut;
  Text& extraHeaders = options.extraHeaders ? *options.extraHeaders : ownExtraHeaders;
  Text& locationOut = options.locationOut ? *options.locationOut : ownLocation;
  Text& headersOut = options.headersOut ? *options.headersOut : ownHeaders;
  Bytes& postBytes = options.postBytes ? *options.postBytes : ownPostBytes;

  Text agent = ChooseAgent(extraHeaders);
  std::string requestUrl = RequestUrl(url);
  CompleteHeaders(extraHeaders, url, options.cookies ? *options.cookies : Text());
  // Only method 1 sends a body; any other value is a plain GET.
  bool post = options.method == 1;
  if (post && postBytes.empty()) postBytes = TextToBytes(options.postText);

  Received received;
  if (!requestUrl.empty()) {
    HeaderList lines = RequestHeaderLines(extraHeaders);
    received = Perform({requestUrl, agent, lines.get(), post ? &postBytes : nullptr,
                        !options.cookies, options.noRedirect, options.proxy});
  }
  headersOut = Text(std::move(received.headers));
  return ProcessResponse(headersOut, Bytes(std::move(received.body)), options.cookies, cookiesOut,
                         locationOut);
}

}  // namespace

Text FetchPage(const Text& url, const FetchOptions& options) {
  // A page whose buffers cannot be had is a page that fails: empty text.
  try {
    return Fetch(url, options);
  } catch (const std::bad_alloc&) {
    return Text();
  }
}

}  // namespace velmora
